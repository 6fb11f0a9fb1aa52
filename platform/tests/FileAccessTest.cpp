#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/FileAccess.h"

using namespace platform;

namespace {

constexpr uid_t kWriter = 1000;
constexpr uid_t kOther = 1001;
constexpr gid_t kWriters = 100;
constexpr gid_t kShared = 200;
constexpr gid_t kForeign = 300;

FileAccess Plain(uid_t owner, gid_t group, unsigned mode)
{
    FileAccess access;
    access.owner = owner;
    access.group = group;
    access.mode = mode;
    return access;
}

// An access list: the mode's group bits are its mask, the group's own entry is apart.
FileAccess Listed(uid_t owner, gid_t group, unsigned mode, unsigned groupRights, std::vector<AccessListEntry> entries)
{
    FileAccess access = Plain(owner, group, mode);
    access.hasList = true;
    access.groupRights = groupRights;
    access.entries = std::move(entries);
    return access;
}

// The access list's bytes as the file system keeps them.
std::string ListBytes(const std::vector<std::pair<unsigned, std::pair<unsigned, uint32_t>>>& entries)
{
    std::string bytes = {2, 0, 0, 0};
    for (const auto& [tag, entry] : entries) {
        const auto [rights, id] = entry;
        bytes += {static_cast<char>(tag), 0, static_cast<char>(rights), 0};
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>(id >> (8 * i) & 0xff);
    }
    return bytes;
}

}  // namespace

// The judgement of links: a link is followed only where its maker lends nobody a write.
TEST(FileAccessRules, ALinkIsFollowedOnlyWhereItsMakerLendsNoWrite)
{
    const struct {
        const char* name;
        uid_t link;
        uid_t process;
        uid_t target;
        bool followed;
    } cases[] = {
        {"the process's own link", kWriter, kWriter, kOther, true},
        {"the superuser's link", 0, kWriter, kOther, true},
        {"a link by the target's owner", kOther, 0, kOther, true},
        {"a link by the target's owner to a file of the process", kWriter, 0, kWriter, true},
        {"another user's link to the superuser's file", kOther, 0, 0, false},
        {"another user's link to a third user's file", kOther, 0, kWriter, false},
        {"another user's link to the process's own file", kOther, kWriter, kWriter, false},
    };
    for (const auto& item : cases)
        EXPECT_EQ(MayFollowLink(item.link, item.process, item.target), item.followed) << item.name;
}

// The requests the kernel grants, access list counted: a named user or group through the
// mask, the owning group's own entry apart from the mask, no one falling back to everyone
// else once a group entry matched.
TEST(FileAccessRules, RightsAreTheKernelsAccessListCounted)
{
    const unsigned none = 1u << 0;
    const unsigned read = none | 1u << 4;
    const unsigned readWrite = read | 1u << 2 | 1u << 6;
    const struct {
        const char* name;
        FileAccess access;
        Accessor accessor;
        unsigned granted;
    } cases[] = {
        {"the owner", Plain(kWriter, kShared, 0640), {kWriter, {}}, readWrite},
        {"the group", Plain(kWriter, kShared, 0640), {kOther, {kShared}}, read},
        {"everyone else", Plain(kWriter, kShared, 0640), {kOther, {kForeign}}, none},
        {"a named user, within the mask", Listed(kWriter, kShared, 0660, 4, {{false, kOther, 6}}), {kOther, {}},
         readWrite},
        {"a named user, cut by the mask", Listed(kWriter, kShared, 0640, 4, {{false, kOther, 6}}), {kOther, {}}, read},
        {"the owning group, by its entry and not the mask", Listed(kWriter, kShared, 0660, 4, {{false, kOther, 6}}),
         {kOther + 1, {kShared}}, read},
        {"a named group adds to the owning group", Listed(kWriter, kShared, 0660, 4, {{true, kForeign, 2}}),
         {kOther, {kShared, kForeign}}, read | 1u << 2},
        {"a matched group entry giving nothing keeps out what everyone else may",
         Listed(kWriter, kShared, 0664, 0, {{true, kForeign, 0}}), {kOther, {kForeign}}, none},
    };
    for (const auto& item : cases)
        EXPECT_EQ(GrantedRequests(item.access, item.accessor), item.granted) << item.name;
}

// A list read from its bytes: the mask goes to the group's bits, the owning group's entry
// apart; a list of the three entries the mode has says what the mode says.
TEST(FileAccessRules, AnAccessListIsReadFromItsBytes)
{
    FileAccess access = Plain(kWriter, kShared, 0640);
    ASSERT_TRUE(ReadAccessList(
        ListBytes({{0x01, {6, 0}}, {0x02, {6, kOther}}, {0x04, {4, 0}}, {0x10, {6, 0}}, {0x20, {0, 0}}}), access));
    EXPECT_TRUE(access.hasList);
    EXPECT_EQ(access.mode, 0660u);
    EXPECT_EQ(access.groupRights, 4u);
    ASSERT_EQ(access.entries.size(), 1u);
    EXPECT_EQ(access.entries[0].id, kOther);

    FileAccess minimal = Plain(kWriter, kShared, 0);
    ASSERT_TRUE(ReadAccessList(ListBytes({{0x01, {6, 0}}, {0x04, {4, 0}}, {0x20, {4, 0}}}), minimal));
    EXPECT_FALSE(minimal.hasList);
    EXPECT_EQ(minimal.mode, 0644u);

    FileAccess damaged;
    EXPECT_FALSE(ReadAccessList(std::string("\x02\x00\x00\x00\x01", 5), damaged));
    EXPECT_FALSE(ReadAccessList(ListBytes({{0x40, {6, 0}}}), damaged));
}

// A new file that keeps the owner or group its writer could not give goes on only where no
// one gains or loses a right by that, access list counted.
TEST(FileAccessRules, AnOwnerOrGroupNotKeptIsAcceptedOnlyWhereNoOneGainsOrLosesAccess)
{
    const Accessor writer{kWriter, {kWriters, kShared}};
    const struct {
        const char* name;
        FileAccess intended;
        uid_t owner;
        gid_t group;
        bool accepted;
    } cases[] = {
        {"the owner and group kept", Plain(kWriter, kForeign, 0640), kWriter, kForeign, true},
        {"a group the mode gives nothing", Plain(kWriter, kForeign, 0600), kWriter, kWriters, true},
        {"a group the mode treats as everyone", Plain(kWriter, kForeign, 0644), kWriter, kWriters, true},
        {"a group that may read", Plain(kWriter, kForeign, 0640), kWriter, kWriters, false},
        {"the superuser's file, whose rights the writer had through the group", Plain(0, kShared, 0664), kWriter,
         kShared, true},
        {"the superuser's file whose owner may write less than its group", Plain(0, kShared, 0464), kWriter, kShared,
         false},
        {"another user's file", Plain(kOther, kShared, 0666), kWriter, kShared, false},
        {"a group whose own entry may read where everyone else may not",
         Listed(kWriter, kForeign, 0660, 4, {{false, kOther, 6}}), kWriter, kWriters, false},
        {"a group whose own entry gives what everyone has", Listed(kWriter, kForeign, 0664, 4, {{false, kOther, 6}}),
         kWriter, kWriters, true},
        {"a new group the list names with less than the group's own entry gives",
         Listed(kWriter, kForeign, 0644, 4, {{true, kWriters, 0}}), kWriter, kWriters, false},
        {"the superuser's file with a named user: the writer gains the owner's rights he had by name",
         Listed(0, kForeign, 0660, 0, {{false, kWriter, 6}}), kWriter, kForeign, true},
        {"the superuser's file with a named user given less than the owner", Listed(0, kForeign, 0640, 0,
         {{false, kWriter, 4}}), kWriter, kForeign, false},
    };
    for (const auto& item : cases)
        EXPECT_EQ(ChangesNoOnesAccess(item.intended, item.owner, item.group, writer), item.accepted) << item.name;
}

// A mode given to a file with an access list sets the list's mask and keeps the group's entry,
// as chmod does.
TEST(FileAccessRules, AModeSetsTheMaskOfAnAccessList)
{
    const FileAccess access = WithMode(Listed(kWriter, kShared, 0660, 4, {{false, kOther, 6}}), 0600);
    EXPECT_EQ(access.groupRights, 4u);
    EXPECT_EQ(GrantedRequests(access, {kOther, {}}), 1u);
    EXPECT_EQ(GrantedRequests(access, {kOther + 1, {kShared}}), 1u);
}
