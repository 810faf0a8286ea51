// Prints the checksum of the three fields this platform's program builds, for the page's tests
// to compare with the page's own.
#include "scene/instanceFields.h"
#include "scene/randomPoints.h"

#include <iostream>

int main()
{
    std::cout << fieldsChecksum(makeInstanceFields(cLibraryRandom())) << std::endl;
}
