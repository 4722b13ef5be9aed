// `wobble plot`: a run's trace becomes a PNG chart; a file that is no trace
// is refused and no picture is left behind.

#include <gtest/gtest.h>

#include <set>

#include "PngFile.h"
#include "ToolTestSupport.h"

TEST(Plot, ATraceBecomesAValidPngChart) {
    TempDir dir;
    const Finished run = runWobble({"run", "--mesh", std::string(WOBBLE_SOURCE_DIR) + "/assets/balloon.mesh", "--steps",
                                    "600", "--trace", dir.file("trace.csv")});
    ASSERT_EQ(run.status, 0) << run.output;
    const Finished plot = runWobble({"plot", dir.file("trace.csv"), "--title", "it's a 'test'"});
    ASSERT_EQ(plot.status, 0) << plot.output;
    const std::string png = dir.file("trace.png");
    EXPECT_EQ(readFile(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
    RgbImage image;
    std::string error;
    ASSERT_TRUE(readPng(png, image, error)) << error;  // every row decodes
    EXPECT_EQ(image.width, 1200);
    EXPECT_EQ(image.height, 800);
    // Four panels of coloured lines on white, not an empty page.
    std::set<int> colours;
    for (std::size_t i = 0; i < image.pixels.size(); i += 3)
        colours.insert(image.pixels[i] << 16 | image.pixels[i + 1] << 8 | image.pixels[i + 2]);
    EXPECT_GT(colours.size(), 20u);
    const Finished sized = runWobble({"plot", dir.file("trace.csv"), "-o", dir.file("small.png"), "--size", "400x300"});
    ASSERT_EQ(sized.status, 0) << sized.output;
    ASSERT_TRUE(readPng(dir.file("small.png"), image, error)) << error;
    EXPECT_EQ(image.width, 400);
}

TEST(Plot, AFileThatIsNoTraceIsRefused) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    for (const Case& c :
         {Case{"other.csv", "a,b\n1,2\n", "no column 'step'"}, Case{"empty.csv", "", "the file is empty"},
          Case{"short.csv", "step,pressure,volume,balls,kinetic_energy,lowest_node_y,highest_node_y\n1,2,3\n",
               "short.csv:2: 3 fields, the header has 7"},
          Case{"words.csv", "step,pressure,volume,balls,kinetic_energy,lowest_node_y,highest_node_y\n1,2,x,1,1,1,1\n",
               "words.csv:2: volume is not a number: 'x'"}}) {
        std::ofstream(dir.file(c.name)) << c.text;
        const Finished f = runWobble({"plot", dir.file(c.name), "-o", dir.file("chart.png")});
        EXPECT_EQ(f.status, 1) << c.name;
        EXPECT_NE(f.output.find(c.expected), std::string::npos) << f.output;
        EXPECT_FALSE(fileExists(dir.file("chart.png"))) << c.name;
    }
}
