// A record reads only files in its own folder: its body and scene lines
// name plain files beside it, and so does every scene it names. A user's
// own scene file, run directly, may name a mesh anywhere.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/SceneFile.h"
#include "playground/Scenes.h"
#include "playground/Script.h"
#include "sim/SceneVariant.h"
#include "sim/World.h"

namespace {

const std::string kBalloon = std::string(WOBBLE_SOURCE_DIR) + "/assets/balloon.mesh";

/// A record "shared.events" whose scene "world.toml" names mesh file `mesh`,
/// in a folder of its own with a folder "sub" and the balloon beside it.
class SharedRecord {
public:
    explicit SharedRecord(const std::string& mesh) {
        char name[] = "/tmp/wobble-record-XXXXXX";
        folder_ = mkdtemp(name);
        std::filesystem::create_directory(folder_ + "/sub");
        std::filesystem::copy_file(kBalloon, folder_ + "/balloon.mesh");
        std::filesystem::copy_file(kBalloon, folder_ + "/sub/balloon.mesh");
        std::ofstream(folder_ + "/world.toml") << "[[body]]\nmesh = \"" << mesh << "\"\n";
        std::ofstream(folder_ + "/shared.events") << "0 scene world.toml\n5 end\n";
    }
    ~SharedRecord() { std::filesystem::remove_all(folder_); }
    std::string file(const std::string& name) const { return folder_ + "/" + name; }

private:
    std::string folder_;
};

TEST(RecordFolder, ASceneARecordNamesReadsOnlyFilesBesideIt) {
    struct Case {
        std::string mesh;
        bool taken;
    } cases[] = {
        {"balloon.mesh", true},         {kBalloon, false},  // absolute
        {"sub/../balloon.mesh", false}, {"sub/balloon.mesh", false}, {"./balloon.mesh", false}, {"..", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mesh);
        SharedRecord record(c.mesh);
        std::vector<SceneEvent> events;
        std::string error;
        EXPECT_EQ(playground::readEvents(record.file("shared.events"), events, error), c.taken) << error;
        if (!c.taken) {
            EXPECT_EQ(error.rfind(record.file("shared.events") + ":1: the scene world.toml cannot be used: " +
                                      record.file("world.toml") + ":1: the mesh file ",
                                  0),
                      0u)
                << error;
        }
        // Run directly, the user's own scene may name any file.
        playground::LoadedScene scene;
        EXPECT_EQ(playground::loadScene(record.file("world.toml"), scene, error), c.mesh != "..") << error;
    }
}

// A scene file without `contacts` meets continuously when a user runs it;
// the scene copies older records keep were written when a file without
// the key meant the programs' rules, and they replay as recorded. A copy
// written now names its contacts, so it reads the same either way.
TEST(RecordFolder, AScenesContactsWithoutTheKeyDependOnWhoReadsIt) {
    SharedRecord record("balloon.mesh");
    std::vector<SceneEvent> events;
    std::string error;
    ASSERT_TRUE(playground::readEvents(record.file("shared.events"), events, error)) << error;
    ASSERT_TRUE(events.at(0).scene);
    EXPECT_EQ(events[0].scene->contacts, ContactModel::Programs);
    playground::LoadedScene direct;
    ASSERT_TRUE(playground::loadScene(record.file("world.toml"), direct, error)) << error;
    EXPECT_EQ(direct.setup.contacts, ContactModel::Continuous);
    // A scene event applied before its scene was read reads it as a record's copy too.
    SceneEvent late;
    late.kind = EventKind::Scene;
    late.path = record.file("world.toml");
    World world(kJellonaVariant);
    playground::Display display = playground::startDisplay(world.variant());
    playground::Hold hold;
    playground::applyEvent(world, display, late, hold);
    EXPECT_EQ(world.contactModel(), ContactModel::Programs);
    for (const ContactModel model : {ContactModel::Programs, ContactModel::Continuous}) {
        ScenePlan plan = direct.plan;
        plan.contacts = model;
        const std::string text = sceneText(plan);
        EXPECT_NE(text.find("contacts = "), std::string::npos) << text;
        ScenePlan copy, own;
        ASSERT_TRUE(parseScene(text, record.file("copy.toml"), copy, error, UnwrittenContacts::Programs)) << error;
        ASSERT_TRUE(parseScene(text, record.file("own.toml"), own, error)) << error;
        EXPECT_EQ(copy.contacts, model);
        EXPECT_EQ(own.contacts, model);
    }
}

}  // namespace
