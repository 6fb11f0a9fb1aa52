// A token's objects in files of their own: a change writes what it changed and no more, what
// a killed change leaves behind is never taken for an object, a damaged object file is
// reported and left alone, and a token of the older layout (objects in the token's file) is
// read and carried over without a loss.
#include <filesystem>
#include <map>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "SimFixture.h"
#include "platform/FileStamp.h"
#include "sim/token-module/ObjectRules.h"
#include "sim/token-module/RecordFormat.h"
#include "sim/token-module/SimStore.h"
#include "sim/token-module/StoreTransaction.h"

using namespace harness;

namespace {

std::string ObjectsFolder()
{
    return sim::CSimStore::DefaultFolder() + "/tokens/" + sim::ToHex("T") + ".objects";
}

// The stamp of every file in the token's objects folder, by name.
std::map<std::string, platform::FileStamp> ObjectFileStamps()
{
    std::map<std::string, platform::FileStamp> stamps;
    for (const auto& entry : std::filesystem::directory_iterator(ObjectsFolder())) {
        platform::FileStamp stamp;
        EXPECT_TRUE(platform::StampOfFile(entry.path().string(), stamp));
        stamps[entry.path().filename().string()] = stamp;
    }
    return stamps;
}

sim::SimToken LoadT()
{
    sim::SimToken token;
    EXPECT_EQ(sim::CSimStore(sim::CSimStore::DefaultFolder()).LoadToken("T", token), sim::StoreStatus::Ok);
    return token;
}

std::vector<std::string> Labels(const harness::CLoadedModule& module, CK_SESSION_HANDLE session)
{
    std::vector<std::string> labels;
    for (const CK_OBJECT_HANDLE object : Find(module, session, {{CKA_CLASS, Ulong(CKO_DATA)}}))
        labels.push_back(Read(module, session, object, CKA_LABEL));
    return labels;
}

class ObjectFiles : public SimFixture {
protected:
    void SetUp() override
    {
        Start({"add-reader R", "create T --puk 12345678 --pin 1234 --insert R",
               "add-object T --class data --label one --value 1", "add-object T --class data --label two --value 2"});
    }

    CK_OBJECT_HANDLE Create(CK_SESSION_HANDLE session, const std::string& label)
    {
        std::vector<Attribute> attributes = {
            {CKA_CLASS, Ulong(CKO_DATA)}, {CKA_TOKEN, Bool(true)}, {CKA_LABEL, label}, {CKA_VALUE, label}};
        auto creation = Template(attributes);
        CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
        EXPECT_EQ(Module()->C_CreateObject(session, creation.data(), creation.size(), &object), CKR_OK);
        return object;
    }
};

}  // namespace

// Filling a token wrote the whole token once per object: a token of a thousand objects took
// a thousand times its size in writes.
TEST_F(ObjectFiles, ACreationOrAChangeOrARemovalLeavesTheOtherObjectFilesAlone)
{
    const CK_SESSION_HANDLE session = Open(0);
    const auto before = ObjectFileStamps();
    ASSERT_EQ(before.size(), 2u);
    const CK_OBJECT_HANDLE created = Create(session, "three");
    ASSERT_EQ(SetAttribute(session, created, CKA_LABEL, "three changed"), CKR_OK);
    const auto two = Find(Module(), session, {{CKA_LABEL, "two"}});
    ASSERT_EQ(two.size(), 1u);
    ASSERT_EQ(Module()->C_DestroyObject(session, two[0]), CKR_OK);

    const auto after = ObjectFileStamps();
    ASSERT_EQ(after.size(), 2u);
    const auto& [name, stamp] = *before.begin();
    ASSERT_EQ(after.count(name), 1u) << "object one's file is gone";
    EXPECT_EQ(after.at(name), stamp) << "object one's file was written again";
    EXPECT_EQ(Labels(Module(), session), (std::vector<std::string> {"one", "three changed"}));
    std::string output;
    ASSERT_EQ(Sim("objects T", output), 0);
    EXPECT_NE(output.find("\"three changed\""), std::string::npos) << output;
}

// A token's objects used to lie in its one file, limited to 16 MiB: a token of 10,000 objects
// of 900 bytes could no longer be read at all.
TEST_F(ObjectFiles, ATokenOfMoreObjectsThanOneFileMayHoldIsReadWhole)
{
    constexpr int kObjects = 10000;
    sim::CSimStore store(sim::CSimStore::DefaultFolder());
    ASSERT_EQ(store.Change([&](sim::CStoreTransaction& transaction) {
        sim::SimToken* token = transaction.Token("T");
        ASSERT_NE(token, nullptr);
        token->publicSpace = 64 * 1024 * 1024;
        for (int i = 0; i < kObjects; ++i) {
            sim::SimObject object;
            const sim::Template creation = {{CKA_CLASS, sim::UlongValue(CKO_DATA)},
                                            {CKA_TOKEN, sim::BoolValue(true)},
                                            {CKA_LABEL, "many " + std::to_string(i)},
                                            {CKA_VALUE, std::string(900, 'v')}};
            ASSERT_EQ(sim::BuildObject(creation, object.attributes), CKR_OK);
            object.id = token->NewObjectId();
            token->objects.Put(std::move(object));
        }
    }),
              sim::StoreStatus::Ok);
    const CK_SESSION_HANDLE session = Open(0);
    const auto labels = Labels(Module(), session);
    ASSERT_EQ(labels.size(), kObjects + 2u);
    EXPECT_EQ(labels.back(), "many " + std::to_string(kObjects - 1));
    Create(session, "one more");
    EXPECT_EQ(LoadT().objects.size(), kObjects + 3u);
}

// A creation killed after its object's file was written, but before the token's file counted
// it in, leaves a file with the token's next id; a change of many objects killed before it
// ended leaves files of another set. Neither is an object, and the next creation takes the id.
TEST_F(ObjectFiles, WhatAKilledChangeLeftBehindIsNoObject)
{
    const sim::SimToken token = LoadT();
    const std::string folder = ObjectsFolder();
    sim::SimObject stray;
    stray.attributes = {{CKA_CLASS, Ulong(CKO_DATA)}, {CKA_TOKEN, Bool(true)}, {CKA_LABEL, "stray"}};
    stray.id = token.nextObjectId;
    const std::string strayPath = folder + "/" + token.objectSet + "-" + std::to_string(stray.id) + ".object";
    ASSERT_TRUE(testing_support::WriteTextFile(strayPath, sim::FormatObjectFile(stray)));
    stray.id = 1;
    ASSERT_TRUE(testing_support::WriteTextFile(folder + "/0123456789ABCDEF-1.object", sim::FormatObjectFile(stray)));
    const std::string temporary = folder + "/" + token.objectSet + "-1.object.Ab12Cd";
    ASSERT_TRUE(testing_support::WriteTextFile(temporary, "half written"));

    const CK_SESSION_HANDLE session = Open(0);
    EXPECT_EQ(Labels(Module(), session), (std::vector<std::string> {"one", "two"}));
    Create(session, "three");
    EXPECT_EQ(Labels(Module(), session), (std::vector<std::string> {"one", "two", "three"}));
    EXPECT_EQ(testing_support::ReadTextFile(strayPath).find("stray"), std::string::npos);

    sim::CSimStore opened(sim::CSimStore::DefaultFolder());
    EXPECT_FALSE(std::filesystem::exists(temporary)) << "a killed writer's temporary stays";
}

// What a change of several objects writes is a new object set, named by the token's file
// once every object is written: a kill on the way leaves the old set as it was.
TEST_F(ObjectFiles, AChangeOfSeveralObjectsIsWrittenAsANewSet)
{
    const std::string before = LoadT().objectSet;
    sim::CSimStore store(sim::CSimStore::DefaultFolder());
    ASSERT_EQ(store.Change([](sim::CStoreTransaction& transaction) {
        sim::SimToken* token = transaction.Token("T");
        ASSERT_NE(token, nullptr);
        std::vector<sim::SimObject> changed;
        for (const auto& [id, object] : token->objects)
            changed.push_back(*object);
        ASSERT_EQ(changed.size(), 2u);
        for (sim::SimObject& object : changed) {
            object.attributes[CKA_LABEL] += " changed";
            token->objects.Put(object);
        }
    }),
              sim::StoreStatus::Ok);
    const sim::SimToken token = LoadT();
    EXPECT_NE(token.objectSet, before);
    for (const auto& [name, stamp] : ObjectFileStamps())
        EXPECT_EQ(name.rfind(token.objectSet + "-", 0), 0u) << name << " of the old set stays";
    const CK_SESSION_HANDLE session = Open(0);
    EXPECT_EQ(Labels(Module(), session), (std::vector<std::string> {"one changed", "two changed"}));
}

TEST_F(ObjectFiles, ADamagedObjectFileIsReportedAndLeftAlone)
{
    const auto stamps = ObjectFileStamps();
    const std::string path = ObjectsFolder() + "/" + stamps.begin()->first;
    std::string text = testing_support::ReadTextFile(path);
    const std::string damaged = text.substr(0, text.rfind("[end]"));
    ASSERT_TRUE(testing_support::WriteTextFile(path, damaged));
    CK_TOKEN_INFO info {};
    EXPECT_EQ(Module()->C_GetTokenInfo(0, &info), CKR_DEVICE_ERROR);
    std::string output;
    EXPECT_EQ(Sim("add-object T --class data --value v", output), 1);
    EXPECT_NE(output.find("damaged"), std::string::npos) << output;
    EXPECT_EQ(testing_support::ReadTextFile(path), damaged);
    EXPECT_EQ(ObjectFileStamps().size(), stamps.size());
}

// Stores made before objects had files of their own keep every object in the token's file.
TEST_F(ObjectFiles, ATokenWithItsObjectsInItsOwnFileIsReadAndCarriedOver)
{
    sim::SimToken older = LoadT();
    older.objectSet.clear();
    const std::string path = sim::CSimStore(sim::CSimStore::DefaultFolder()).TokenPath("T");
    ASSERT_TRUE(testing_support::WriteTextFile(path, sim::FormatToken(older)));
    ASSERT_EQ(std::system(("rm -r '" + ObjectsFolder() + "'").c_str()), 0);
    ASSERT_NE(testing_support::ReadTextFile(path).find("[object]"), std::string::npos);

    const CK_SESSION_HANDLE session = Open(0);
    EXPECT_EQ(Labels(Module(), session), (std::vector<std::string> {"one", "two"}));
    Create(session, "three");
    EXPECT_EQ(Labels(Module(), session), (std::vector<std::string> {"one", "two", "three"}));
    EXPECT_EQ(testing_support::ReadTextFile(path).find("[object]"), std::string::npos);
    EXPECT_EQ(ObjectFileStamps().size(), 3u);
}
