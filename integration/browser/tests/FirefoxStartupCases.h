/*
 * Builds a table of browser startup cases. Each case pairs the texts of profiles.ini and
 * installs.ini, the profiles a browser has opened and any extra environment variables with the
 * profile the browser is expected to open, or with the RegistrationError that explains why it
 * opens none. The texts carry marks, so a caller passes each one through ExpandStartupText with
 * the installation hash and data folder before writing it, and replaces "@OWN@" in opened with
 * this installation's program folder. The remaining helpers build the contents of
 * compatibility.ini and the UTF-16 byte strings that the encoding rows need.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "integration/browser/RegistrationError.h"

// Shapes of profiles.ini and installs.ini, left by Firefox itself or by a person's edit, with
// the profile Firefox opens for them, as its profile service decides and as the real browser
// was seen to open it. One table for the rule (FirefoxProfileChoice), for Brisquet as a whole
// program and for the real browser. Every row uses the profile folders of kStartupProfiles;
// its texts name this installation's hash as "@HASH@", another's as "@OTHER@", the data
// folder (with its trailing slash) as "@DATA@", and the home folder it lies in as "@HOME@".
struct FirefoxStartupCase {
    // A sentence that states the shape the row tests.
    const char* name;
    std::optional<std::string> profilesIni;  // none: there is no profiles.ini
    // Rows that write {} here leave it std::nullopt, just as std::nullopt in profilesIni means
    // there is no profiles.ini.
    std::optional<std::string> installsIni;
    // The profile folders a browser has opened, with the folder of the program that last
    // opened them ("@OWN@" for this installation's; empty for a compatibility.ini without it).
    std::vector<std::pair<std::string, std::string>> opened;
    // Always one of kStartupProfiles. "Profiles/c" is expected only in rows where XRE_PROFILE_PATH
    // names it.
    const char* profile;     // the folder it opens; null where it opens none of them
    // In every row, a non-null profile comes with E::None and a null profile comes with some other
    // value, so the two fields never disagree.
    RegistrationError why;   // where it opens none
    // The variables the browser starts with beyond those of its user's places.
    std::vector<std::pair<std::string, std::string>> environment = {};
};

// Folders relative to the data folder. Rows list a and b in profiles.ini, name c only through a
// Default or XRE_PROFILE_PATH that points outside the listed profiles, and never use d.
inline const char* const kStartupProfiles[] = {"Profiles/a", "Profiles/b", "Profiles/c", "Profiles/d"};

// A hash that names no installation here.
constexpr const char* kOtherInstallHash = "0123456789ABCDEF";

// What a browser leaves in a profile it opened: its compatibility.ini, naming the folder of its
// program unless folder is empty.
inline std::string CompatibilityIni(const std::string& folder)
{
    // The LastPlatformDir line is added only for a non-empty folder. A row whose opened entry has
    // "" therefore gives a compatibility.ini that names no program.
    return "[Compatibility]\nLastVersion=153.9.0_20261202012535/20261202012535\nLastOSABI=Linux_x86_64-gcc3\n"
        + (folder.empty() ? std::string() : "LastPlatformDir=" + folder + "\n");
}

// The data folder's place in the home folder.
constexpr std::string_view kDataBelowHome = "/.mozilla/firefox/";

// Replaces every mark in text with its value and derives @HOME@ from dataFolder. With
// "/home/u/.mozilla/firefox/" (25 characters), the last 18 characters match kDataBelowHome, so
// home is the first 7, "/home/u", and "@HOME@/myprofile" becomes "/home/u/myprofile". A data
// folder that does not end in kDataBelowHome is used as its own home.
inline std::string ExpandStartupText(std::string text, const std::string& hash, const std::string& dataFolder)
{
    // The length check is strict, so a dataFolder equal to kDataBelowHome is kept whole instead of
    // giving an empty home.
    const std::string home = dataFolder.size() > kDataBelowHome.size()
            && dataFolder.compare(dataFolder.size() - kDataBelowHome.size(), kDataBelowHome.size(), kDataBelowHome) == 0
        ? dataFolder.substr(0, dataFolder.size() - kDataBelowHome.size())
        : dataFolder;
    // The marks are replaced one kind at a time in this order. A mark that appears only inside an
    // earlier mark's value is still expanded by its own later pass.
    const std::pair<const char*, std::string> marks[] = {{"@HASH@", hash}, {"@OTHER@", kOtherInstallHash},
                                                         {"@DATA@", dataFolder}, {"@HOME@", home}};
    for (const auto& [mark, value] : marks) {
        // The search resumes after the inserted value, not after the mark, so a value that
        // contains its own mark is not expanded again and the loop cannot run forever.
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
            text.replace(at, std::string(mark).size(), value);
    }
    return text;
}

// ASCII text as UTF-16 in little-endian order behind its mark, and in big-endian order.
inline std::string Utf16LeWithMark(const std::string& ascii)
{
    // Starts with the little-endian byte order mark, then writes each character's byte followed by
    // a zero byte: "ab" gives FF FE 61 00 62 00. A NUL in the input becomes 00 00, a UTF-16 NUL,
    // which the row about UTF-16 text ending at its first NUL relies on.
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii)
        bytes += std::string{c, '\0'};
    return bytes;
}

inline std::string Utf16Be(const std::string& ascii)
{
    // Writes no mark of its own. The big-endian row puts "\xFE\xFF" in front itself, and each
    // character becomes a zero byte followed by its byte.
    std::string bytes;
    for (const char c : ascii)
        bytes += std::string{'\0', c};
    return bytes;
}

// Lowers only the ASCII letters A to Z and leaves every other byte as it is. It is used both to
// check whether the hash has capital letters and to build the lower-case header.
inline std::string LowerCase(std::string text)
{
    for (char& c : text)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

// Every text except the last optional row names the hash through "@HASH@", so the table can be
// built once and then expanded for each data folder. Each row's expected result is written beside
// its inputs rather than computed.
inline std::vector<FirefoxStartupCase> FirefoxStartupCases(const std::string& hash)
{
    using E = RegistrationError;
    // A [General] group with a blank line after it, so the fragments below can follow it directly.
    const std::string v2 = "[General]\nStartWithLastProfile=1\nVersion=2\n\n";
    // Profile0 with no Default key and no closing blank line. Rows add "Default=1\n\n", "\n" or
    // nothing before the next group.
    const std::string ab = "[Profile0]\nName=a\nIsRelative=1\nPath=Profiles/a\n";
    // Profile1 with no trailing blank line, so rows can append "Default=1\n" or end the text here.
    const std::string b = "[Profile1]\nName=b\nIsRelative=1\nPath=Profiles/b\n";
    // Profile0 is marked as the default, and Profile1 follows after a blank line.
    const std::string aDefault = ab + "Default=1\n\n" + b;
    // This installation's group in profiles.ini, naming b and locked. Against it, the environment
    // rows show which variables override it.
    const std::string ourB = "[Install@HASH@]\nDefault=Profiles/b\nLocked=1\n\n";
    // Profile0 is marked both absolute and default, with a path under "~/". Opened entries give
    // its folder as "../../myprofile", which is @HOME@/myprofile when the data folder lies two
    // levels below home, as kDataBelowHome has it.
    const std::string tilde = "[Profile0]\nName=home\nIsRelative=0\nPath=~/myprofile\nDefault=1\n\n";
    // Written as the program folder in opened pairs for this installation. Any other text, such as
    // "/opt/other", stands for another installation's program folder.
    const std::string own = "@OWN@";
    // Fields follow the order of FirefoxStartupCase: name, profiles.ini, installs.ini, opened
    // pairs, expected profile, expected error, then the environment where a row needs one. Rows
    // with an empty opened list cover browsers that have opened no profile yet.
    std::vector<FirefoxStartupCase> cases = {
        // The shapes that a rule of our own once got wrong.
        {"Version=2, no group of ours, Default=1 on a profile no browser opened", v2 + aDefault, {}, {}, nullptr,
         E::ProfileNeverOpened},
        {"Version=2, no group of ours, Default=1 on a profile this browser opened", v2 + aDefault, {}, {{"Profiles/a", own}},
         "Profiles/a", E::None},
        {"our group with an empty Default", v2 + "[Install@HASH@]\nDefault=\nLocked=1\n\n" + aDefault, {},
         {{"Profiles/a", own}, {"Profiles/b", own}}, nullptr, E::InstallDefaultRemoved},
        {"StartWithLastProfile=0 and no group of ours", "[General]\nStartWithLastProfile=0\nVersion=2\n\n" + aDefault, {},
         {{"Profiles/a", own}}, nullptr, E::ProfileManagerAtStart},
        {"our Default names Profile2 behind a gap",
         v2 + "[Install@HASH@]\nDefault=Profiles/c\nLocked=1\n\n" + ab + "\n[Profile2]\nName=c\nIsRelative=1\nPath=Profiles/c\n",
         {}, {}, nullptr, E::InstallDefaultUnknown},
        {"two profiles marked Default=1: the last", v2 + ab + "Default=1\n\n" + b + "Default=1\n", {},
         {{"Profiles/a", own}, {"Profiles/b", own}}, "Profiles/b", E::None},
        {"two profiles, none marked, no group of ours", v2 + ab + "\n" + b, {}, {{"Profiles/a", own}, {"Profiles/b", own}},
         nullptr, E::NoDefaultProfile},
        {"our group with Default twice: the last", v2 + "[Install@HASH@]\nDefault=Profiles/a\nDefault=Profiles/b\n\n" + ab + b,
         {}, {}, "Profiles/b", E::None},
        {"version=2 in small letters is no Version line",
         "[General]\nversion=2\n\n[Install@HASH@]\nDefault=Profiles/a\n\n" + ab + b, "[@HASH@]\nDefault=Profiles/b\n", {},
         "Profiles/b", E::None},
        {"installs.ini with lone CR line ends", "[General]\nStartWithLastProfile=1\n\n" + aDefault,
         "[@HASH@]\rDefault=Profiles/b\rLocked=1\r", {{"Profiles/a", own}}, "Profiles/b", E::None},
        // The rest of the browser's rule.
        {"no profiles.ini", std::nullopt, {}, {}, nullptr, E::NoProfilesIni},
        {"our group in profiles.ini", v2 + "[Install@HASH@]\nDefault=Profiles/b\nLocked=1\n\n" + aDefault, {},
         {{"Profiles/a", own}}, "Profiles/b", E::None},
        {"installs.ini is not read beside a Version line", v2 + "[Install@HASH@]\nDefault=Profiles/a\n\n" + ab + b,
         "[@HASH@]\nDefault=Profiles/b\n", {}, "Profiles/a", E::None},
        {"without a Version line installs.ini's Default wins", "[Install@HASH@]\nDefault=Profiles/a\n\n" + ab + b,
         "[@HASH@]\nDefault=Profiles/b\n", {}, "Profiles/b", E::None},
        {"without a Version line profiles.ini's group stands where installs.ini has none",
         "[Install@HASH@]\nDefault=Profiles/a\n\n" + ab + b, "[@OTHER@]\nDefault=Profiles/b\n", {}, "Profiles/a", E::None},
        {"StartWithLastProfile=0 beside our group and another profile",
         "[General]\nStartWithLastProfile=0\nVersion=2\n\n[Install@HASH@]\nDefault=Profiles/b\n\n" + ab + b, {}, {},
         nullptr, E::ProfileManagerAtStart},
        {"StartWithLastProfile=0 beside our group and no other profile",
         "[General]\nStartWithLastProfile=0\nVersion=2\n\n[Install@HASH@]\nDefault=Profiles/a\n\n" + ab, {}, {},
         nullptr, E::ProfileManagerAtStart},
        {"the only profile, unmarked", v2 + ab, {}, {{"Profiles/a", own}}, "Profiles/a", E::None},
        {"the only profile is a developer edition's", v2 + "[Profile0]\nName=dev-edition-default\nIsRelative=1\nPath=Profiles/a\n",
         {}, {{"Profiles/a", own}}, nullptr, E::NoDefaultProfile},
        {"the default profile was last opened by another installation", v2 + aDefault, {}, {{"Profiles/a", "/opt/other"}},
         nullptr, E::ProfileOfAnotherInstallation},
        {"the default profile's compatibility.ini does not name a program folder", v2 + aDefault, {}, {{"Profiles/a", ""}},
         "Profiles/a", E::None},
        {"the default profile is locked to another installation",
         v2 + "[Install@OTHER@]\nDefault=Profiles/a\nLocked=1\n\n" + aDefault, {}, {{"Profiles/a", own}}, nullptr,
         E::ProfileLockedToAnotherInstallation},
        {"the default profile of another installation that did not lock it",
         v2 + "[Install@OTHER@]\nDefault=Profiles/a\n\n" + aDefault, {}, {{"Profiles/a", own}}, "Profiles/a", E::None},
        {"a group without Name is no profile", v2 + "[Profile0]\nIsRelative=1\nPath=Profiles/a\nDefault=1\n\n" + b, {},
         {{"Profiles/a", own}, {"Profiles/b", own}}, "Profiles/b", E::None},
        {"a group without IsRelative ends the list", v2 + "[Profile0]\nName=a\nPath=Profiles/a\n\n" + b + "Default=1\n", {},
         {{"Profiles/b", own}}, nullptr, E::NoDefaultProfile},
        {"of a key given twice the last counts", v2 + ab + "Default=1\nDefault=0\n\n" + b, {},
         {{"Profiles/a", own}, {"Profiles/b", own}}, nullptr, E::NoDefaultProfile},
        {"names are told apart by their letter case", v2 + ab + "default=1\n\n" + b, {},
         {{"Profiles/a", own}, {"Profiles/b", own}}, nullptr, E::NoDefaultProfile},
        {"a value keeps its blanks", v2 + ab + "Default= 1\n\n" + b, {}, {{"Profiles/a", own}, {"Profiles/b", own}},
         nullptr, E::NoDefaultProfile},
        {"a header with more after its bracket opens no group",
         v2 + "[Install@HASH@] x\nDefault=Profiles/b\n\n" + aDefault, {}, {{"Profiles/a", own}}, "Profiles/a", E::None},
        {"comments and blanks before keys", "; made by hand\n" + v2 + "[Install@HASH@]\n# ours\n  \tDefault=Profiles/b\n\n" + aDefault,
         {}, {}, "Profiles/b", E::None},
        {"CR LF line ends", "[General]\r\nVersion=2\r\n\r\n[Install@HASH@]\r\nDefault=Profiles/b\r\n\r\n"
                            "[Profile0]\r\nName=b\r\nIsRelative=1\r\nPath=Profiles/b\r\n",
         {}, {}, "Profiles/b", E::None},
        {"lone CR line ends", "[General]\rVersion=2\r[Profile0]\rName=a\rIsRelative=1\rPath=Profiles/a\rDefault=1\r", {},
         {{"Profiles/a", own}}, "Profiles/a", E::None},
        // Paths and bytes as the browser reads them.
        {"a path beginning with ~/ is no profile: the only other one is the default", v2 + tilde + b, {},
         {{"../../myprofile", own}, {"Profiles/b", own}}, "Profiles/b", E::None},
        {"a path beginning with ~/ is no profile: there is no other", v2 + tilde, {}, {{"../../myprofile", own}},
         nullptr, E::NoDefaultProfile},
        {"our Default names the folder that ~/ would name", v2 + "[Install@HASH@]\nDefault=@HOME@/myprofile\nLocked=1\n\n" + tilde + b,
         {}, {{"../../myprofile", own}, {"Profiles/b", own}}, nullptr, E::InstallDefaultUnknown},
        {"a tail of NULs, as a crash leaves it", v2 + "[Install@HASH@]\nDefault=Profiles/a\nLocked=1\n\n" + ab + b
                                                    + std::string(64, '\0'),
         {}, {}, "Profiles/a", E::None},
        {"the text ends at its first NUL", v2 + ab + "Default=1\n" + std::string(1, '\0') + "\n[Install@HASH@]\nDefault=Profiles/b\n\n" + b,
         {}, {{"Profiles/a", own}}, "Profiles/a", E::None},
        {"a UTF-16 text ends at its first NUL", Utf16LeWithMark(v2 + ab + "Default=1\n" + std::string(1, '\0') + "\n" + b + "Default=1\n"),
         {}, {{"Profiles/a", own}, {"Profiles/b", own}}, "Profiles/a", E::None},
        {"bytes behind a big-endian UTF-16 mark read as nothing", "\xFE\xFF" + Utf16Be(v2 + aDefault), {},
         {{"Profiles/a", own}}, nullptr, E::NoDefaultProfile},
        {"a line =Default=1 is no key", v2 + ab + "Default=1\n\n" + b + "=Default=1\n", {},
         {{"Profiles/a", own}, {"Profiles/b", own}}, "Profiles/a", E::None},
        // The environment.
        {"MOZ_LEGACY_PROFILES=1: the default profile, not our own", v2 + ourB + aDefault, {}, {}, "Profiles/a", E::None,
         {{"MOZ_LEGACY_PROFILES", "1"}}},
        {"MOZ_LEGACY_PROFILES set to nothing counts", v2 + ourB + aDefault, {}, {}, "Profiles/a", E::None,
         {{"MOZ_LEGACY_PROFILES", ""}}},
        {"MOZ_LEGACY_PROFILES: the only profile, never opened", v2 + ab, {}, {}, "Profiles/a", E::None,
         {{"MOZ_LEGACY_PROFILES", "1"}}},
        {"MOZ_LEGACY_PROFILES and no profile marked: the profile manager", v2 + ourB + ab + "\n" + b, {}, {}, nullptr,
         E::NoDefaultProfileToOpen, {{"MOZ_LEGACY_PROFILES", "1"}}},
        {"XRE_PROFILE_PATH opens its folder over our own", v2 + ourB + aDefault, {}, {}, "Profiles/c", E::None,
         {{"XRE_PROFILE_PATH", "@DATA@Profiles/c/"}}},
        {"XRE_PROFILE_PATH opens its folder beside StartWithLastProfile=0",
         "[General]\nStartWithLastProfile=0\nVersion=2\n\n" + aDefault, {}, {}, "Profiles/c", E::None,
         {{"XRE_PROFILE_PATH", "@DATA@Profiles/c"}}},
        {"XRE_PROFILE_PATH opens its folder without a profiles.ini", std::nullopt, {}, {}, "Profiles/c", E::None,
         {{"XRE_PROFILE_PATH", "@DATA@Profiles/c"}}},
        {"XRE_PROFILE_PATH naming the old default on our first start: claimed as the browser claims it", v2 + aDefault,
         {}, {{"Profiles/a", "/opt/other"}}, nullptr, E::ProfileOfAnotherInstallation,
         {{"XRE_PROFILE_PATH", "@DATA@Profiles/a"}}},
        {"XRE_PROFILE_PATH beginning with ~/ is not read", v2 + ourB + aDefault, {}, {}, "Profiles/b", E::None,
         {{"XRE_PROFILE_PATH", "~/.mozilla/firefox/Profiles/c"}}},
        {"XRE_RESTART_TO_PROFILE_MANAGER: the profile manager", v2 + ourB + aDefault, {}, {}, nullptr,
         E::ProfileManagerFromEnvironment, {{"XRE_RESTART_TO_PROFILE_MANAGER", "1"}}},
        {"MOZ_RESET_PROFILE_RESTART: a new profile in place of ours", v2 + ourB + aDefault, {}, {}, nullptr,
         E::ProfileResetFromEnvironment, {{"MOZ_RESET_PROFILE_RESTART", "1"}}},
        {"our Default names a profile given by its absolute path below the data folder",
         v2 + "[Install@HASH@]\nDefault=Profiles/b\n\n" + ab + "\n[Profile1]\nName=b\nIsRelative=0\nPath=@DATA@Profiles/b/\n",
         {}, {}, "Profiles/b", E::None},
    };
    // A hash of digits alone has no small letters.
    if (LowerCase(hash) != hash) {
        // The hash is lowered here directly instead of through "@HASH@", because expansion would
        // put back the hash as given. The expected result treats a header that differs only in
        // letter case as another installation's, so Profile0's Default=1 decides the profile.
        cases.push_back({"our hash in small letters names another installation",
                         v2 + "[Install" + LowerCase(hash) + "]\nDefault=Profiles/b\n\n" + aDefault, {},
                         {{"Profiles/a", own}}, "Profiles/a", E::None});
    }
    // Returns every fixed row plus, for a hash with capital letters, the row added above.
    return cases;
}
