// The store's files: what they keep, that they keep no secret in the clear, and that a
// damaged file is refused instead of overwritten.
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "SimFixture.h"
#include "sim/token-module/ObjectViews.h"
#include "sim/token-module/RecordFormat.h"
#include "sim/token-module/SecretHelpers.h"
#include "sim/token-module/SimStore.h"
#include "sim/token-module/StoreTransaction.h"

using namespace harness;

namespace {

// Every file of the store, one after the other: wherever the store puts a value, it is here.
std::string StoreText()
{
    // Files are joined one after the other, so a search finds a value in whichever file holds it;
    // folders are skipped.
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sim::CSimStore::DefaultFolder())) {
        if (entry.is_regular_file())
            text += testing_support::ReadTextFile(entry.path().string());
    }
    return text;
}

// The token as the store keeps it parsed: handed out twice without being parsed again. A file
// is kept only once the clock has moved past its last change. Null when it never is.
std::shared_ptr<const sim::SimToken> KeptToken(sim::CSimStore& store, const std::string& serial)
{
    // Asks for the token twice after each 5 ms pause. The same pointer both times means the store
    // handed out its kept copy. After 1000 tries, about five seconds, or on any failed load, it
    // gives up with null.
    std::shared_ptr<const sim::SimToken> first;
    std::shared_ptr<const sim::SimToken> again;
    for (int tries = 0; tries < 1000; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (store.SharedToken(serial, first) != sim::StoreStatus::Ok ||
            store.SharedToken(serial, again) != sim::StoreStatus::Ok)
            return nullptr;
        if (first == again)
            return first;
    }
    return nullptr;
}

// Every file and folder in the store, by its path in it.
std::set<std::string> StoreFiles()
{
    // Paths are relative to the store folder, for example "readers" or "tokens/…", so the sets
    // compare across runs.
    const std::string folder = sim::CSimStore::DefaultFolder();
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        found.insert(entry.path().lexically_relative(folder).string());
    return found;
}

}  // namespace

// The values below hold the format's own syntax characters, bytes outside ASCII and zero bytes,
// all of which must survive a round trip.
TEST(RecordFormat, KeepsEveryByteOfTextAndValues)
{
    sim::SimToken token;
    token.uid = 0xFEDCBA9876543210ULL;
    token.serial = "S\\1";
    // A length is given because the text holds characters that a plain literal would not keep as
    // needed.
    token.label = std::string("L\xC3\xA9\n\x01=[x]", 9);
    token.profileName = "Default profile";
    sim::SimPin pin;
    pin.kind = KV_PIN_KIND_USER;
    // A negative timeout must come back as -1, not as an unsigned value.
    pin.timeout = -1;
    pin.hasPolicy = true;
    // Built with an explicit length of 4 so the leading zero byte is kept; a plain literal would
    // stop at it.
    pin.policy.p4CharList = std::string("\0,=\xFF", 4);
    pin.history = {"first", "second"};
    token.pins.push_back(pin);
    sim::SimObject object;
    object.id = 7;
    object.attributes[CKA_LABEL] = std::string("\0\xFF", 2);
    // A sealed value is kept as the text given, not sealed again by the format.
    object.sealed[CKA_PRIVATE_EXPONENT] = "aes256gcm$00";
    token.objects.Put(object);

    sim::SimToken parsed;
    ASSERT_TRUE(sim::ParseToken(sim::FormatToken(token), parsed));
    // Formatting the parsed token gives the same text, so nothing is lost or changed on the way.
    EXPECT_EQ(sim::FormatToken(parsed), sim::FormatToken(token));
    EXPECT_EQ(parsed.label, token.label);
    EXPECT_EQ(parsed.pins.at(0).policy.p4CharList, pin.policy.p4CharList);
    EXPECT_EQ(parsed.pins.at(0).history, pin.history);
    EXPECT_EQ(parsed.pins.at(0).timeout, -1);
    ASSERT_NE(parsed.FindObject(7), nullptr);
    EXPECT_EQ(parsed.FindObject(7)->attributes, object.attributes);
}

TEST(RecordFormat, RefusesMalformedFiles)
{
    // Each text breaks the readers format in one way: a non-numeric slot, a missing name, a key
    // before any section, an unclosed header, a backslash escape the parser refuses, and an
    // unknown section.
    const char* broken[] = {
        "[reader]\nslot=x\nname=R\n",
        "[reader]\nslot=1\n",
        "slot=1\n",
        "[reader\nslot=1\nname=R\n",
        "[reader]\nslot=1\nname=R\\x4\n",
        "[other]\n",
    };
    for (const char* text : broken) {
        std::vector<sim::SimReader> readers;
        EXPECT_FALSE(sim::ParseReaders(text, readers)) << text;
    }
    sim::SimToken token;
    // Token texts with an incomplete object section and an incomplete PIN section are refused as
    // well.
    EXPECT_FALSE(sim::ParseToken("[token]\nserial=S\n[object]\nattr.123=00\n", token));
    EXPECT_FALSE(sim::ParseToken("[token]\nserial=S\n[pin]\nlastChange=2020\n", token));
}

TEST_F(SimFixture, KeyPartsAreSealedUnderTheUsersPin)
{
    // A PIN that cannot turn up in the file's hexadecimal digits by chance.
    const std::string pin = "Pz!w7qK";
    // The PIN is quoted for the command line because it holds a '!'.
    Start({"add-reader R", "create T --puk 12345678 --pin '" + pin + "' --insert R"});
    const CK_SESSION_HANDLE session = Open(0);
    ASSERT_EQ(Login(Module(), session, CKU_USER, pin), CKR_OK);
    const std::string exponent = "private exponent that must not reach the disk";
    std::vector<Attribute> attributes = {{CKA_CLASS, Ulong(CKO_PRIVATE_KEY)}, {CKA_KEY_TYPE, Ulong(CKK_RSA)},
                                         {CKA_TOKEN, Bool(true)},             {CKA_MODULUS, "modulus"},
                                         {CKA_PRIVATE_EXPONENT, exponent}};
    auto created = Template(attributes);
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    ASSERT_EQ(Module()->C_CreateObject(session, created.data(), created.size(), &key), CKR_OK);

    sim::CSimStore store(sim::CSimStore::DefaultFolder());
    // The object must be in the files, so the absent searches below are not passing only because
    // nothing was written; each value is searched both as given and as hexadecimal.
    const std::string file = StoreText();
    ASSERT_NE(file.find("[object]"), std::string::npos);
    EXPECT_EQ(file.find(sim::ToHex(exponent)), std::string::npos);
    EXPECT_EQ(file.find(exponent), std::string::npos);
    EXPECT_EQ(file.find(pin), std::string::npos);

    // Nothing is lost: the user PIN opens the token key, and that opens the value.
    sim::SimToken token;
    ASSERT_EQ(store.LoadToken("T", token), sim::StoreStatus::Ok);
    sim::SecretBytes tokenKey;
    // The user PIN unseals the token key from the user PIN's keyWrap.
    ASSERT_TRUE(sim::UnsealUnderPin(token.FindPin(KV_PIN_KIND_USER)->keyWrap, sim::SecretBytes(pin), tokenKey));
    ASSERT_EQ(token.objects.size(), 1u);
    const sim::SimObject& stored = *token.objects.begin()->second;
    sim::SecretBytes value;
    // The context string is built from the serial, the object id and the attribute type, the form
    // the value was sealed with, so unsealing succeeds.
    ASSERT_TRUE(sim::UnsealValue(stored.sealed.at(CKA_PRIVATE_EXPONENT), tokenKey,
                                 "T:" + std::to_string(stored.id) + ":" + std::to_string(CKA_PRIVATE_EXPONENT), value));
    EXPECT_EQ(value.Str(), exponent);
    // A wrong PIN does not open the token key.
    EXPECT_FALSE(sim::UnsealUnderPin(token.FindPin(KV_PIN_KIND_USER)->keyWrap, sim::SecretBytes("9999"), tokenKey));
}

// The values of private data objects are sealed like key parts; the logged-in user still
// reads, finds and changes them.
TEST_F(SimFixture, PrivateDataValuesAreSealedAndOpenForTheUser)
{
    const std::string pin = "Pz!w7qK";
    const std::string added = "value added by kestrova-sim";
    const std::string created = "value created through the module";
    const std::string changed = "value set through the module";
    Start({"add-reader R", "create T --puk 12345678 --pin '" + pin + "' --insert R",
           "add-object T --class data --label added --private --value '" + added + "' --pin '" + pin + "'"});
    std::string output;
    // The tool cannot seal a private value without the user PIN, so it exits with 1 and says so.
    EXPECT_EQ(Sim("add-object T --class data --value x --private", output), 1);
    EXPECT_NE(output.find("needs the token's user PIN"), std::string::npos) << output;

    const CK_SESSION_HANDLE session = Open(0);
    ASSERT_EQ(Login(Module(), session, CKU_USER, pin), CKR_OK);
    std::vector<Attribute> attributes = {{CKA_CLASS, Ulong(CKO_DATA)}, {CKA_TOKEN, Bool(true)},
                                         {CKA_PRIVATE, Bool(true)},    {CKA_LABEL, "created"},
                                         {CKA_VALUE, created}};
    auto creation = Template(attributes);
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    ASSERT_EQ(Module()->C_CreateObject(session, creation.data(), creation.size(), &object), CKR_OK);
    for (const auto& [label, value] : {std::pair<std::string, std::string> {"added", added}, {"created", created}}) {
        // A search on a sealed value finds the object, and reading gives the plain value back.
        const auto found = Find(Module(), session, {{CKA_CLASS, Ulong(CKO_DATA)}, {CKA_VALUE, value}});
        ASSERT_EQ(found.size(), 1u) << label;
        EXPECT_EQ(Read(Module(), session, found[0], CKA_LABEL), label);
        EXPECT_EQ(Read(Module(), session, found[0], CKA_VALUE), value);
    }
    // A private value changed through the module reads back as the new value.
    EXPECT_EQ(SetAttribute(session, object, CKA_VALUE, changed), CKR_OK);
    EXPECT_EQ(Read(Module(), session, object, CKA_VALUE), changed);

    const std::string file = StoreText();
    ASSERT_NE(file.find("[object]"), std::string::npos);
    // None of the three values, whether added by the tool, created or changed, is in the files as
    // given or as hexadecimal.
    for (const auto& value : {added, created, changed}) {
        EXPECT_EQ(file.find(sim::ToHex(value)), std::string::npos) << value;
        EXPECT_EQ(file.find(value), std::string::npos) << value;
    }
    ASSERT_EQ(Sim("objects T", output), 0);
    // The tool lists the object as both private and sealed.
    EXPECT_NE(output.find("[private] [sealed]"), std::string::npos) << output;
}

TEST_F(SimFixture, ADamagedTokenFileIsReportedAndLeftAlone)
{
    Start({"add-reader R", "create T --puk 12345678 --pin 1234 --insert R"});
    sim::CSimStore store(sim::CSimStore::DefaultFolder());
    // A uid that is not a number makes the whole file unparsable.
    const std::string damaged = "[token]\nserial=T\nuid=not a number\n";
    ASSERT_TRUE(testing_support::WriteTextFile(store.TokenPath("T"), damaged));
    CK_TOKEN_INFO info {};
    EXPECT_EQ(Module()->C_GetTokenInfo(0, &info), CKR_DEVICE_ERROR);
    std::string output;
    // The tool refuses to change a damaged file, and the file stays byte for byte as written.
    EXPECT_EQ(Sim("add-object T --class data --value v", output), 1);
    EXPECT_NE(output.find("damaged"), std::string::npos) << output;
    EXPECT_EQ(testing_support::ReadTextFile(store.TokenPath("T")), damaged);
}

// A process keeps what it parsed; a change by any other process, or by hand, still shows,
// also once the store was made anew where it was.
TEST_F(SimFixture, ATokenReadBeforeIsReadAgainAfterAnyChange)
{
    // The label moves Before, Anew, Changed and then Edited!, so each change can be seen by the
    // label differing from the copy kept before it.
    Start({"add-reader R", "create T --label Before --puk 12345678 --pin 1234 --insert R"});
    sim::CSimStore reader(sim::CSimStore::DefaultFolder());
    sim::CSimStore writer(sim::CSimStore::DefaultFolder());
    // The order matters: the hand edit looks for "label=Changed", which only the change before it
    // writes.
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"the store removed and made anew in its place",
         [&] {
             // reader still holds the same path, which now names a store made anew.
             std::filesystem::remove_all(sim::CSimStore::DefaultFolder());
             ASSERT_EQ(Sim("add-reader R"), 0);
             ASSERT_EQ(Sim("create T --label Anew --puk 12345678 --pin 1234 --insert R"), 0);
         }},
        {"another process",
         [&] {
             // A second store object writes through its own transaction, so reader's kept copy is
             // not touched directly.
             writer.Change([](sim::CStoreTransaction& transaction) { transaction.Token("T")->label = "Changed"; });
         }},
        {"a hand edit",
         [&] {
             std::string text = testing_support::ReadTextFile(writer.TokenPath("T"));
             const std::string label = "label=Changed";
             // If the previous change had not left "label=Changed", find would give npos and
             // replace would throw std::out_of_range.
             text.replace(text.find(label), label.size(), "label=Edited!");
             ASSERT_TRUE(testing_support::WriteTextFile(writer.TokenPath("T"), text));
         }},
    };
    for (const auto& [how, change] : changes) {
        // A kept copy must exist before each change, so the LoadToken below shows whether the
        // change was noticed.
        const std::shared_ptr<const sim::SimToken> first = KeptToken(reader, "T");
        ASSERT_TRUE(first) << how << ": an unchanged token is not parsed again";
        change();
        sim::SimToken token;
        ASSERT_EQ(reader.LoadToken("T", token), sim::StoreStatus::Ok);
        EXPECT_NE(token.label, first->label) << how;
    }
}

// A token put in or taken out changes the readers alone: the other tokens, and the objects of
// each, are not read again for it.
TEST_F(SimFixture, AChangeOfOtherFilesLeavesATokenAsItWasRead)
{
    Start({"add-reader R", "add-reader S", "create T --label Before --puk 12345678 --pin 1234 --insert R",
           "add-object T --class data --label one --value 1", "create U --puk 12345678"});
    sim::CSimStore reader(sim::CSimStore::DefaultFolder());
    const std::shared_ptr<const sim::SimToken> first = KeptToken(reader, "T");
    ASSERT_TRUE(first);
    // Each command changes the readers or the failures set for U, but not T's files, so T's kept
    // copy must come back unchanged.
    for (const char* change : {"insert U S", "remove U", "fail U C_Login 0x30", "fail U C_Login 0"}) {
        ASSERT_EQ(Sim(change), 0) << change;
        std::shared_ptr<const sim::SimToken> after;
        ASSERT_EQ(reader.SharedToken("T", after), sim::StoreStatus::Ok);
        EXPECT_EQ(after, first) << change << ": the token was read again";
    }
    // An object added to T does change T's files, and the new object shows.
    ASSERT_EQ(Sim("add-object T --class data --label two --value 2"), 0);
    sim::SimToken token;
    ASSERT_EQ(reader.LoadToken("T", token), sim::StoreStatus::Ok);
    EXPECT_EQ(token.objects.size(), 2u) << "an object added by another process shows";
}

// A file is replaced by putting a new one in its place: whatever way it goes there, the file
// it replaced and the new one's temporary name are gone once the change has ended, before
// the next opening of the store would clean up after a killed writer.
TEST_F(SimFixture, ChangesLeaveTheStoresFilesAndNothingElse)
{
    Start({"add-reader R", "create T --puk 12345678 --pin 1234 --insert R"});
    const CK_SESSION_HANDLE session = Open(0);
    ASSERT_EQ(Login(Module(), session, CKU_USER, kPin), CKR_OK);
    std::vector<CK_OBJECT_HANDLE> created;
    for (const char* label : {"one", "two"}) {
        std::vector<Attribute> attributes = {{CKA_CLASS, Ulong(CKO_DATA)}, {CKA_TOKEN, Bool(true)}, {CKA_LABEL, label}};
        auto creation = Template(attributes);
        CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
        ASSERT_EQ(Module()->C_CreateObject(session, creation.data(), creation.size(), &object), CKR_OK);
        created.push_back(object);
    }
    ASSERT_EQ(SetAttribute(session, created[0], CKA_LABEL, "one changed"), CKR_OK);
    ASSERT_EQ(Module()->C_DestroyObject(session, created[1]), CKR_OK);
    ASSERT_EQ(SetPin(session, kPin, "4321"), CKR_OK);
    // Taken after every kind of change the module makes: object creation, label change,
    // destruction and PIN change.
    const std::set<std::string> afterModule = StoreFiles();
    for (const char* command : {"add-reader S", "fail T C_Login 0x30", "fail T C_Login 0x31"})
        ASSERT_EQ(Sim(command), 0) << command;
    const std::set<std::string> afterTool = StoreFiles();

    sim::SimToken token;
    ASSERT_EQ(sim::CSimStore(sim::CSimStore::DefaultFolder()).LoadToken("T", token), sim::StoreStatus::Ok);
    ASSERT_EQ(token.objects.size(), 1u);
    EXPECT_EQ(token.objects.begin()->second->attributes.at(CKA_LABEL), "one changed");
    // Token files are named by the serial in hexadecimal under tokens/.
    const std::string tokenFile = "tokens/" + sim::ToHex("T");
    // One object file is left, named by the token's object set and the remaining object's id; the
    // destroyed object's file is gone.
    std::set<std::string> expected = {
        ".lock", "readers", "tokens", tokenFile + ".token", tokenFile + ".objects",
        tokenFile + ".objects/" + token.objectSet + "-" + std::to_string(token.objects.begin()->first) + ".object"};
    EXPECT_EQ(afterModule, expected);
    // The tool's fail commands add only the script file.
    expected.insert("script");
    EXPECT_EQ(afterTool, expected);
}

TEST(SimObjectSet, KnowsTheObjectsOfEachClass)
{
    sim::CSimObjectSet objects;
    auto put = [&](uint64_t id, CK_OBJECT_CLASS objectClass) {
        sim::SimObject object;
        object.id = id;
        object.attributes[CKA_CLASS] = sim::UlongValue(objectClass);
        objects.Put(object);
    };
    // Putting id 3 again replaces the object and moves it from data to certificate.
    put(1, CKO_DATA);
    put(2, CKO_CERTIFICATE);
    put(3, CKO_DATA);
    put(3, CKO_CERTIFICATE);
    EXPECT_EQ(objects.OfClass(CKO_DATA), (std::set<uint64_t> {1}));
    EXPECT_EQ(objects.OfClass(CKO_CERTIFICATE), (std::set<uint64_t> {2, 3})) << "a replaced object moves class";
    // The copy is taken before the removal, so it still holds object 1 afterwards.
    const sim::CSimObjectSet copy = objects;
    // Removing a known id returns true and takes it out of its class.
    EXPECT_TRUE(objects.Remove(1));
    EXPECT_TRUE(objects.OfClass(CKO_DATA).empty());
    // A class with no objects gives an empty set.
    EXPECT_TRUE(objects.OfClass(CKO_PRIVATE_KEY).empty());
    EXPECT_EQ(copy.OfClass(CKO_DATA), (std::set<uint64_t> {1})) << "a copy keeps its own";
    // Clear empties the class lists too.
    objects.Clear();
    EXPECT_TRUE(objects.OfClass(CKO_CERTIFICATE).empty());
}
