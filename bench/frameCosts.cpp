/*
 * Times frames of the demo against the floor, other shader pairs and other ways of submitting the
 * sprites, in one window and GL context. Each variant pairs a set-up closure, which puts GL state,
 * program and mostly a scene moment in place, with a closure that draws a frame;
 * alternatingMedians takes them in turn, and the results are printed by name, then as ratios.
 * Pixel comparisons and CPU-only timings follow. They reuse the same programs and the shared
 * sceneState, so the blocks depend on the order they stand in.
 */
#include "frameCosts.h"

#include "alternatingMedian.h"
#include "alternatives.h"
#include "benchGl.h"
#include "benchPrograms.h"
#include "demo/demoStartUp.h"
#include "demo/sceneTimeline.h"
#include "demoWindow.h"
#include "floorDraw.h"
#include "noopGl.h"
#include "render/fieldBuffers.h"
#include "render/rendererSetup.h"
#include "render/shaderProgram.h"
#include "render/spritePasses.h"
#include "timelineMoments.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Sized so that the whole benchmark at three thread counts takes a few minutes on llvmpipe.
constexpr int repetitions = 7;
constexpr int framesPerBatch = 2;
// Without the driver a frame is too short to time alone, so the cost is the mean over this many.
constexpr int cpuOnlyFrames = 20000;
// The scene whose moment the vertex-only runs and the alternatives use: the Gaussian cloud,
// which three of the six scenes draw.
constexpr int referenceScene = 2;

// Candidate shader pairs, tried in place of the demo's with the same timeline and passes.
struct ShaderCandidate
{
    const char* key;
    const char* vertexPath;
    const char* fragmentPath;
    // Drops transparent texels with the fixed-function alpha test instead of a discard.
    bool alphaTest = false;
};

const ShaderCandidate shaderCandidates[] = {
    {"shadersAsLanded", KALEIDOR_BENCH_SHADER_DIR "/shadersAsLanded.vert",
     KALEIDOR_BENCH_SHADER_DIR "/shadersAsLanded.frag"},
    {"productsRightToLeft", KALEIDOR_BENCH_SHADER_DIR "/productsRightToLeft.vert", "frag_shd.frag"},
    {"passThroughWithDiscard", KALEIDOR_BENCH_SHADER_DIR "/passThrough.vert",
     KALEIDOR_BENCH_SHADER_DIR "/passThroughWithDiscard.frag"},
    {"alphaTestInsteadOfDiscard", "vertex_shd.vert",
     KALEIDOR_BENCH_SHADER_DIR "/alphaTestInsteadOfDiscard.frag", true},
};

std::vector<unsigned char> framePixels()
{
    std::vector<unsigned char> pixels(1280 * 720 * 4);
    benchGl.glReadPixels(0, 0, 1280, 720, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// How many pixels of the moment's frame a candidate draws differently from the demo's shaders.
int differingPixels(const std::vector<unsigned char>& expected,
                    const std::vector<unsigned char>& actual)
{
    int count = 0;
    // Compares four bytes at a time, so a pixel off by 1 in one channel counts once, as does one
    // off in all four. actual must be at least as long as expected.
    for (size_t p = 0; p < expected.size(); p += 4) {
        if (!std::equal(&expected[p], &expected[p] + 4, &actual[p]))
            ++count;
    }
    return count;
}

void print(const std::string& key, double value)
{
    std::printf("%s %.9g\n", key.c_str(), value);
}

const char* glText(GLenum name)
{
    const auto* text = reinterpret_cast<const char*>(benchGl.glGetString(name));
    // glGetString may return null, which printf's %s must not be given.
    return text != nullptr ? text : "?";
}

} // namespace

int runFrameCosts()
{
    enterAssetsDirectory();
    sf::RenderWindow window;
    openBenchWindow(window);
    const auto shaders = startDemoRenderer({});
    // Taken before the benchmark builds or installs programs of its own, so restoreDemoGlState
    // goes back to what the demo's start-up left.
    recordDemoGlState();
    std::printf("alphaTestAtStart %d\n", benchGl.glIsEnabled(glAlphaTestCapability) ? 1 : 0);
    std::printf("text.renderer %s\ntext.version %s\n", glText(GL_RENDERER), glText(GL_VERSION));

    const ProgramInterface demoShaders = installedInterface();
    const ProgramInterface passThrough =
        lookUpInterface(buildBenchProgram(KALEIDOR_BENCH_SHADER_DIR "/passThrough.vert",
                                          KALEIDOR_BENCH_SHADER_DIR "/passThrough.frag"));
    std::vector<ProgramInterface> candidates;
    for (const ShaderCandidate& candidate : shaderCandidates)
        candidates.push_back(
            lookUpInterface(buildBenchProgram(candidate.vertexPath, candidate.fragmentPath)));

    const std::vector<TimelineMoment> moments = middleOfEachScene();
    // Indexed by scene number minus 1: scenes 2, 3 and 4 share gaussField, and scene 6 has no
    // entry, so it gets no floor or candidates below.
    const GLuint sceneFields[] = {sphereField, gaussField, gaussField, gaussField, cubeField};
    // One floor per distinct field, three for the five scenes. References into a std::map stay
    // valid as it grows, and the closures below keep such references.
    std::map<GLuint, FloorDraw> floors;
    for (GLuint field : sceneFields) {
        if (floors.count(field) == 0)
            floors[field] = makeFloorDraw(field, passThrough);
    }
    const TimelineMoment& reference = moments[referenceScene - 1];
    VertexArrayAlternative vertexArrayAlternative;
    loadVertexArrayAlternative(vertexArrayAlternative, sceneFields[referenceScene - 1]);
    SeparateDraws separateDraws;
    makeSeparateDraws(separateDraws, sceneFields[referenceScene - 1]);

    int sceneState = 0;
    // The program is copied into the closure, but the moment is held by reference, so it must be
    // an element of moments, which outlives variants. State is restored first so that the previous
    // variant's changes don't carry over; the moment comes last, once the program it is drawn with
    // is installed.
    auto atMoment = [&](const ProgramInterface& program, const TimelineMoment& moment) {
        return [&, program] {
            restoreDemoGlState();
            installInterface(program);
            restoreMoment(moment, sceneState);
        };
    };
    auto candidateAtMoment = [&](size_t c, const TimelineMoment& moment) {
        // c is a parameter and gone once this returns, hence the copy.
        return [&, c] {
            atMoment(candidates[c], moment)();
            // Must follow atMoment, whose restore could undo it. GL_GREATER with 0 drops just the
            // fragments whose alpha is 0.
            if (shaderCandidates[c].alphaTest) {
                glEnable(glAlphaTestCapability);
                benchGl.glAlphaFunc(GL_GREATER, 0.0f);
            }
        };
    };
    auto timeline = [&](const TimelineMoment& moment) {
        return [&] { demoFrame(moment, sceneState); };
    };
    // Rasterizer discard throws primitives away after the vertex stage, and GL ignores clears
    // while it is on, so what remains is vertex work and the calls. It is switched off again after
    // the frame, since other variants need their pixels.
    auto vertexOnly = [](std::function<void()> frame) {
        return [frame] {
            glEnable(GL_RASTERIZER_DISCARD);
            frame();
            benchGl.glDisable(GL_RASTERIZER_DISCARD);
        };
    };

    std::vector<TimedVariant> variants;
    for (const TimelineMoment& moment : moments) {
        const std::string scene = std::to_string(moment.scene);
        variants.push_back(
            {"frame." + scene, atMoment(demoShaders, moment), timeline(moment), framesPerBatch});
        if (moment.scene == 6)
            continue;
        const FloorDraw& floor = floors[sceneFields[moment.scene - 1]];
        variants.push_back({"floor." + scene,
                            [&] {
                                restoreDemoGlState();
                                prepareFloorDraw(floor, moment.modelView);
                            },
                            &floorFrame, framesPerBatch});
        variants.push_back({"passThrough." + scene, atMoment(passThrough, moment), timeline(moment),
                            framesPerBatch});
        for (size_t c = 0; c < candidates.size(); ++c)
            variants.push_back({std::string("candidate.") + shaderCandidates[c].key + "." + scene,
                                candidateAtMoment(c, moment), timeline(moment), framesPerBatch});
    }
    const FloorDraw& referenceFloor = floors[sceneFields[referenceScene - 1]];
    variants.push_back({"vertexOnly.frame", atMoment(demoShaders, reference),
                        vertexOnly(timeline(reference)), framesPerBatch});
    variants.push_back({"vertexOnly.passThrough", atMoment(passThrough, reference),
                        vertexOnly(timeline(reference)), framesPerBatch});
    for (size_t c = 0; c < candidates.size(); ++c)
        variants.push_back({std::string("vertexOnly.candidate.") + shaderCandidates[c].key,
                            candidateAtMoment(c, reference), vertexOnly(timeline(reference)),
                            framesPerBatch});
    variants.push_back({"vertexOnly.floor",
                        [&] {
                            restoreDemoGlState();
                            prepareFloorDraw(referenceFloor, reference.modelView);
                        },
                        vertexOnly(&floorFrame), framesPerBatch});
    // The camera goes in as an argument here, so no moment is restored. This variant takes one
    // frame a batch, not framesPerBatch.
    variants.push_back(
        {"vertexArray",
         [&] {
             restoreDemoGlState();
             installInterface(demoShaders);
         },
         [&] { vertexArrayFrame(window, vertexArrayAlternative, reference.modelView); }, 1});
    variants.push_back({"separateDraws",
                        [&] {
                            restoreDemoGlState();
                            installInterface(demoShaders);
                            restoreMoment(reference, sceneState);
                            prepareSeparateDraws(separateDraws);
                        },
                        [&] { separateDrawsFrame(separateDraws); }, 1});

    // One untimed round first: llvmpipe compiles its shader variants on first use.
    alternatingMedians(variants, 1);
    const std::vector<FrameCost> costs = alternatingMedians(variants, repetitions);
    std::map<std::string, FrameCost> byName;
    for (size_t v = 0; v < variants.size(); ++v) {
        print(variants[v].name, costs[v].wallSeconds);
        print(variants[v].name + ".cpu", costs[v].mainThreadCpuSeconds);
        byName[variants[v].name] = costs[v];
    }
    // Both names must be spelled as in variants, since byName's [] would quietly make an empty
    // FrameCost for an unknown one. For frame.2 and floor.2 the key is "ratio.frame.2/floor.2".
    auto printRatio = [&](const std::string& numerator, const std::string& denominator) {
        print("ratio." + numerator + "/" + denominator,
              pairedRatio(byName[numerator], byName[denominator]));
    };
    // Stops at 5 because scene 6 was timed as frame.6 alone.
    for (int scene = 1; scene <= 5; ++scene) {
        const std::string s = std::to_string(scene);
        printRatio("frame." + s, "floor." + s);
        printRatio("frame." + s, "passThrough." + s);
        printRatio("passThrough." + s, "floor." + s);
        for (const ShaderCandidate& candidate : shaderCandidates) {
            // Against the floor the candidate is the numerator; against the demo it is the
            // denominator, so there a value above 1 means the candidate is faster.
            printRatio(std::string("candidate.") + candidate.key + "." + s, "floor." + s);
            printRatio("frame." + s, std::string("candidate.") + candidate.key + "." + s);
        }
    }
    printRatio("vertexOnly.frame", "frame." + std::to_string(referenceScene));
    printRatio("frame." + std::to_string(referenceScene), "vertexArray");
    printRatio("frame." + std::to_string(referenceScene), "separateDraws");

    // Draws each moment twice, with the demo's shaders and then the candidate's, restoring state
    // and moment before both, and adds up the differing pixels over the moments. One frame can add
    // at most 1280 x 720 = 921,600.
    for (size_t c = 0; c < candidates.size(); ++c) {
        int differing = 0;
        for (const TimelineMoment& moment : moments) {
            atMoment(demoShaders, moment)();
            demoFrame(moment, sceneState);
            const std::vector<unsigned char> expected = framePixels();
            candidateAtMoment(c, moment)();
            demoFrame(moment, sceneState);
            differing += differingPixels(expected, framePixels());
        }
        print(std::string("candidate.") + shaderCandidates[c].key + ".differingPixels", differing);
    }

    // The last candidate left the alpha test on and its own program installed. Both are reset
    // while the real entry points are still in place, as GL calls inside the block below no longer
    // reach the driver.
    restoreDemoGlState();
    installInterface(demoShaders);
    {
        // Lives to the end of the block; its destructor brings the driver back for the code after
        // it.
        const NoopGl noDriver;
        for (const TimelineMoment& moment : moments) {
            restoreMoment(moment, sceneState);
            // Read after restoreMoment, so the set-up stays out of the mean.
            const double start = threadCpuSecondsNow();
            for (int frame = 0; frame < cpuOnlyFrames; ++frame) {
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                stepTimeline(moment.elapsedSeconds, sceneState);
            }
            print("ourCpu." + std::to_string(moment.scene),
                  (threadCpuSecondsNow() - start) / cpuOnlyFrames);
        }
        const double start = threadCpuSecondsNow();
        separateDrawsFrame(separateDraws);
        separateDrawsFrame(separateDraws);
        print("separateDrawsCpu", (threadCpuSecondsNow() - start) / 2);
    }
    const double start = threadCpuSecondsNow();
    for (int frame = 0; frame < 5; ++frame)
        fillVertexArray(vertexArrayAlternative, reference.modelView);
    print("vertexArrayFillCpu", (threadCpuSecondsNow() - start) / 5);
    return 0;
}
