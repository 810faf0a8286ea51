// What a viewer sees: one moment of each scene, rendered on the real GL by the demo's own start-up
// and frame functions, read back with glReadPixels and judged with tolerances.
#include "demo/sceneTimeline.h"
#include "render/rendererSetup.h"
#include "render/spritePasses.h"
#include "scene/instanceFields.h"
#include "support/demoStartUp.h"
#include "support/glQueries.h"
#include "support/glTestContext.h"
#include "support/savedDemoState.h"

#include <SFML/Graphics/Image.hpp>
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int width = 1280;
constexpr int height = 720;

// The back buffer as GL reads it: rows from the bottom up, four bytes a pixel.
struct Picture
{
    std::vector<std::uint8_t> rgba = std::vector<std::uint8_t>(width * height * 4);

    const std::uint8_t* at(int x, int y) const { return &rgba[(y * width + x) * 4]; }
    int brightest(int x, int y) const
    {
        const std::uint8_t* p = at(x, y);
        return std::max({p[0], p[1], p[2]});
    }
    float luminance(int x, int y) const
    {
        const std::uint8_t* p = at(x, y);
        return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
    }
};

Picture readScreen()
{
    Picture picture;
    testGl.glFinish();
    testGl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, picture.rgba.data());
    return picture;
}

// Kept for a person to look at; top row first, as image files expect.
void savePicture(const Picture& picture, const std::string& name)
{
    // Opaque, or a viewer shows the cleared background (alpha 0) as its own backdrop colour.
    std::vector<std::uint8_t> opaque = picture.rgba;
    for (std::size_t alpha = 3; alpha < opaque.size(); alpha += 4)
        opaque[alpha] = 255;
    sf::Image image;
    image.create(width, height, opaque.data());
    image.flipVertically();
    std::filesystem::create_directories(KALEIDOR_TEST_OUTPUT_DIR);
    image.saveToFile(std::string(KALEIDOR_TEST_OUTPUT_DIR) + "/" + name + ".png");
}

// One moment of the run: the state the scene starts from, then frames of the real timeline at
// that second. Only the last frame is drawn; the ones before it merely move the camera there.
struct Moment
{
    const char* name;
    float seconds;
    float clockBefore;
    int sceneStateBefore;
    int frames;
};

void renderMoment(const Moment& moment)
{
    shaderTime = moment.clockBefore;
    modelView = glm::mat4(1.0f);
    int sceneState = moment.sceneStateBefore;
    const auto realDraw = glEntryPoints.glDrawArraysInstanced;
    glEntryPoints.glDrawArraysInstanced = [](GLenum, GLint, GLsizei, GLsizei) {};
    for (int frame = 1; frame < moment.frames; ++frame)
        stepTimeline(moment.seconds, sceneState);
    glEntryPoints.glDrawArraysInstanced = realDraw;
    // The drawn frame shows the camera the frame before it uploaded, as in the demo.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    stepTimeline(moment.seconds, sceneState);
}

class ScenePictures : public DemoOnGlTest
{
protected:
    void keepPictureIfFailed(const Picture& picture, const std::string& name)
    {
        if (HasFailure() || std::getenv("KALEIDOR_KEEP_PICTURES") != nullptr)
            savePicture(picture, name);
    }
};

// A pixel counts as lit when any channel stands clearly above the black clear colour.
constexpr int litLevel = 40;

struct FieldLook
{
    int litCells = 0;        // of the 16 x 9 cells of 80 x 80 pixels, those with >= 1 % lit
    double litShare = 0.0;   // of all pixels
    double whiteShare = 0.0; // of all pixels, every channel above 250
    long edges = 0;          // horizontal neighbours whose luminance differs by more than 24
    int litColumnsSpan = 0;  // from the leftmost to the rightmost cell column with a lit cell
    int litRowsSpan = 0;
};

FieldLook lookAtField(const Picture& picture)
{
    FieldLook look;
    std::array<std::array<int, 16>, 9> cellLit{};
    long lit = 0;
    long white = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = picture.at(x, y);
            if (picture.brightest(x, y) > litLevel) {
                ++lit;
                ++cellLit[y / 80][x / 80];
            }
            if (std::min({p[0], p[1], p[2]}) > 250)
                ++white;
            if (x + 1 < width &&
                std::abs(picture.luminance(x, y) - picture.luminance(x + 1, y)) > 24.0f)
                ++look.edges;
        }
    int minColumn = 16, maxColumn = -1, minRow = 9, maxRow = -1;
    for (int row = 0; row < 9; ++row)
        for (int column = 0; column < 16; ++column)
            if (cellLit[row][column] >= 64) {
                ++look.litCells;
                minColumn = std::min(minColumn, column);
                maxColumn = std::max(maxColumn, column);
                minRow = std::min(minRow, row);
                maxRow = std::max(maxRow, row);
            }
    look.litColumnsSpan = maxColumn - minColumn + 1;
    look.litRowsSpan = maxRow - minRow + 1;
    look.litShare = double(lit) / (width * height);
    look.whiteShare = double(white) / (width * height);
    return look;
}

struct FieldCase
{
    Moment moment;
    const char* what;
    int minLitCells;
    int minColumnsSpan;
    int minRowsSpan;
    long minEdges;
};

void PrintTo(const FieldCase& field, std::ostream* out)
{
    *out << field.moment.name;
}

class FieldPictures : public ScenePictures, public ::testing::WithParamInterface<FieldCase>
{
};

TEST_P(FieldPictures, ShowManySpritesSpreadOverTheScreen)
{
    const FieldCase& field = GetParam();
    renderMoment(field.moment);
    const Picture picture = readScreen();
    const FieldLook look = lookAtField(picture);

    SCOPED_TRACE(field.what);
    EXPECT_GE(look.litCells, field.minLitCells) << "lit pixels reach too few parts of the screen";
    EXPECT_GE(look.litColumnsSpan, field.minColumnsSpan) << "the sprites bunch up sideways";
    EXPECT_GE(look.litRowsSpan, field.minRowsSpan) << "the sprites bunch up vertically";
    EXPECT_GE(look.edges, field.minEdges) << "too few sprite edges: blank or one smooth blob";
    EXPECT_GT(look.litShare, 0.02) << "almost blank";
    EXPECT_LT(look.litShare, 0.8) << "drowned in light: no dark sky left between the sprites";
    EXPECT_LT(look.whiteShare, 0.5) << "washed out to white";
    keepPictureIfFailed(picture, field.moment.name);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, FieldPictures,
    ::testing::Values(FieldCase{{"scene1-ball-cloud", 10.0f, 0.0f, 0, 60},
                                "60 frames into the run, backing out through the ball cloud",
                                110,
                                14,
                                8,
                                8000},
                      FieldCase{{"scene2-gaussian-swing", 30.0f, 0.3f, 0, 2},
                                "swinging round the Gaussian cloud, the clock at 0.3",
                                110,
                                14,
                                8,
                                8000},
                      FieldCase{{"scene3-gaussian-drift", 44.0f, 0.5f, 0, 40},
                                "40 frames of drifting sideways through the Gaussian cloud",
                                110,
                                14,
                                8,
                                8000},
                      FieldCase{{"scene4-gaussian-flight", 54.0f, 0.6f, 2, 100},
                                "100 frames of flying in towards the Gaussian cloud",
                                110,
                                14,
                                8,
                                8000},
                      FieldCase{{"scene5-cube-orbit", 67.0f, 0.7f, 3, 2},
                                "orbiting the cube, the clock at 0.7: a box filling the middle",
                                40,
                                8,
                                6,
                                50000}),
    [](const ::testing::TestParamInfo<FieldCase>& info) {
        std::string name = info.param.moment.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// Where a point of the credits quad lands on the screen, in pixels from the bottom left.
glm::vec2 creditsPointOnScreen(float x, float y)
{
    // Independent of the code under test: the projection of the renderer set-up, the identity
    // camera of the credits scene, and the credits quad turned about its corner and moved back.
    const glm::mat4 expectedProjection =
        glm::perspective(glm::radians(45.0f), 4.0f / 3.0f, 0.1f, 500.0f);
    const glm::mat4 placement =
        glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(-0.5f, -0.5f, -2.0f)),
                    glm::radians(-20.0f), glm::vec3(1.0f, 1.0f, 0.0f));
    const glm::vec4 clip = expectedProjection * placement * glm::vec4(x, y, 0.0f, 1.0f);
    return {(clip.x / clip.w + 1.0f) * 0.5f * width, (clip.y / clip.w + 1.0f) * 0.5f * height};
}

// Whether a pixel centre lies inside the screen quad, grown (or shrunk, if negative) by margin.
bool insideQuad(const std::array<glm::vec2, 4>& corners, glm::vec2 point, float margin)
{
    // The corners go round the quad; inside means on the inner side of all four edges, the inner
    // side being given by the quad's winding on the screen.
    const auto cross = [](glm::vec2 a, glm::vec2 b) { return a.x * b.y - a.y * b.x; };
    const float winding = cross(corners[1] - corners[0], corners[2] - corners[1]) > 0 ? 1 : -1;
    for (int i = 0; i < 4; ++i) {
        const glm::vec2 edge = corners[(i + 1) % 4] - corners[i];
        const float inward = winding * cross(edge, point - corners[i]) / glm::length(edge);
        if (inward < -margin)
            return false;
    }
    return true;
}

TEST_F(ScenePictures, CreditsShowTheCreditsImageInsideTheQuadOverBlack)
{
    renderMoment({"scene6-credits", 81.0f, 0.4f, 3, 2});
    const Picture picture = readScreen();

    // Quad corners in order round the quad: (0, 0), (1, 0), (1, 1), (0, 1).
    const std::array<glm::vec2, 4> corners = {
        creditsPointOnScreen(0, 0), creditsPointOnScreen(1, 0), creditsPointOnScreen(1, 1),
        creditsPointOnScreen(0, 1)};
    long strayOutside = 0;
    long darkInside = 0;
    long inside = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const glm::vec2 centre(x + 0.5f, y + 0.5f);
            if (!insideQuad(corners, centre, 3.0f)) {
                strayOutside += picture.brightest(x, y) > 8;
            } else if (insideQuad(corners, centre, -3.0f)) {
                ++inside;
                darkInside += picture.brightest(x, y) <= 8;
            }
        }
    EXPECT_EQ(strayOutside, 0) << "anything but black outside the quad";
    EXPECT_GT(inside, 100000) << "the quad should cover a good part of the screen";
    EXPECT_LT(darkInside, inside / 100) << "the card is opaque: no black holes inside the quad";

    // The card's own picture, upright: the luminance at points of the image follows the luminance
    // where those points land on the screen.
    sf::Image card;
    ASSERT_TRUE(card.loadFromFile(std::string(KALEIDOR_ASSETS_DIR) + "/authors.png"));
    std::vector<double> cardLuminance, screenLuminance;
    for (int j = 1; j < 64; ++j)
        for (int i = 1; i < 64; ++i) {
            const float u = i / 64.0f;
            const float v = j / 64.0f;
            const sf::Color texel = card.getPixel(static_cast<unsigned>(u * card.getSize().x),
                                                  static_cast<unsigned>(v * card.getSize().y));
            cardLuminance.push_back(0.2126 * texel.r + 0.7152 * texel.g + 0.0722 * texel.b);
            // Texture row 0, the image's top, sits on the quad's top edge y = 1.
            const glm::vec2 onScreen = creditsPointOnScreen(u, 1.0f - v);
            screenLuminance.push_back(
                picture.luminance(static_cast<int>(onScreen.x), static_cast<int>(onScreen.y)));
        }
    const auto mean = [](const std::vector<double>& values) {
        double sum = 0.0;
        for (double value : values)
            sum += value;
        return sum / values.size();
    };
    const double cardMean = mean(cardLuminance);
    const double screenMean = mean(screenLuminance);
    double covariance = 0.0, cardVariance = 0.0, screenVariance = 0.0;
    for (std::size_t n = 0; n < cardLuminance.size(); ++n) {
        covariance += (cardLuminance[n] - cardMean) * (screenLuminance[n] - screenMean);
        cardVariance += (cardLuminance[n] - cardMean) * (cardLuminance[n] - cardMean);
        screenVariance += (screenLuminance[n] - screenMean) * (screenLuminance[n] - screenMean);
    }
    const double correlation = covariance / std::sqrt(cardVariance * screenVariance);
    EXPECT_GT(correlation, 0.6) << "the quad does not show the credits image the right way up";
    keepPictureIfFailed(picture, "scene6-credits");
}

} // namespace
