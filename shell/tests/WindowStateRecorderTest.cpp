/*
 * Tests that a frame mixing in CWindowStateRecorder saves its left, top, width and height as four
 * DWORD values named "wininfo/<name>/x", "/y", "/w" and "/h" under one per-user registry key, and
 * reads them back. Each test starts from an emptied per-user registry folder, may seed values by
 * importing registry text, and checks the result by querying the registry directly. The cases
 * cover the round trip, placing a restored window again when it is first shown, restoring only a
 * full set of four values, skipping the save of an off-screen position, creating the key on the
 * first save, and reporting a failed write on standard error.
 */
#include <wx/display.h>
#include <wx/frame.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "core/RegistryHelpers.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/SaveTarget.h"
#include "shell/WindowStateRecorder.h"
#include "testing/GuiTest.h"
#include "testing/WriteFailures.h"

using namespace testing_support;

namespace {

// Every value the recorder writes lives under this key in HKEY_CURRENT_USER, and Seed imports into
// the same path.
const wxString kWindowsKey = "SOFTWARE\\Holvenar\\Kestrova\\2.0\\Windows";

class WindowStateRecorderTest : public GuiTest {
protected:
    // Deletes the whole per-user registry folder so each test begins with no stored values,
    // including each loop case that calls SetUp again. The error code is ignored, so a folder that
    // does not exist is not a failure.
    void SetUp() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(platform::UserRoot() + "/registry", ignored);
    }

    static void Seed(const std::string& values)
    {
        std::string error;
        // ASSERT_EQ returns only from this helper, so a failed import marks the test as failed but
        // the caller carries on.
        ASSERT_EQ(platform::RegistryImportText("Windows Registry Editor Version 5.00\n\n"
                                               "[HKEY_CURRENT_USER\\SOFTWARE\\Holvenar\\Kestrova\\2.0\\Windows]\n" +
                                                   values,
                                               &error),
                  0u)
            << error;
    }

    // The stored value, or nothing when it is missing or not a 4-byte number.
    static std::optional<int32_t> Stored(const wxString& name)
    {
        HKEY key = nullptr;
        // A key that cannot be opened counts as no value, the same as a missing name.
        if (OpenRegistryKey(HKEY_CURRENT_USER, kWindowsKey, KEY_READ, &key) != ERROR_SUCCESS)
            return std::nullopt;
        int32_t value = 0;
        uint32_t type = 0;
        // size goes in as the buffer's capacity and comes back as the stored length. A value of
        // another type or length yields nullopt rather than a partial number.
        uint32_t size = sizeof value;
        const uint32_t result = QueryRegistryValue(key, name, &type, &value, &size);
        // The key is closed before the result is judged, so no return path leaves the handle open.
        CloseRegistryKey(key);
        if (result != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value)
            return std::nullopt;
        return value;
    }

    // The size of the first display, used to build positions that lie exactly on its edges or one
    // pixel past them.
    static wxSize Screen() { return wxDisplay(0u).GetGeometry().GetSize(); }
};

// A resizable window as the features that remember their place are.
class RecordedFrame : public wxFrame, public CWindowStateRecorder {
public:
    // Every frame starts at (50, 60) with size 300x200, which is the rect the tests expect
    // whenever nothing is restored. The window name is also the recorder's name, and so it forms
    // the middle of each value name.
    explicit RecordedFrame(const wxString& name)
        : wxFrame(nullptr, wxID_ANY, name, wxPoint(50, 60), wxSize(300, 200)), CWindowStateRecorder(name)
    {
    }
};

TEST_F(WindowStateRecorderTest, RoundTrip)
{
    {
        // The save runs inside a block so the frame is destroyed before the values are read, which
        // shows the values outlive the window.
        RecordedFrame frame("Digital IDs");
        frame.SetSize(110, 120, 420, 330);
        frame.SaveWindowState(&frame);
    }
    EXPECT_EQ(Stored("wininfo/Digital IDs/x"), 110);
    EXPECT_EQ(Stored("wininfo/Digital IDs/y"), 120);
    EXPECT_EQ(Stored("wininfo/Digital IDs/w"), 420);
    EXPECT_EQ(Stored("wininfo/Digital IDs/h"), 330);

    RecordedFrame again("Digital IDs");
    again.RestoreWindowState(&again);
    EXPECT_EQ(again.GetRect(), wxRect(110, 120, 420, 330));
    // A frame with a different name finds nothing stored and keeps its constructor rect.
    RecordedFrame other("Manage tasks");
    other.RestoreWindowState(&other);
    EXPECT_EQ(other.GetRect(), wxRect(50, 60, 300, 200));
}

// A window manager that reports its frame sizes has the toolkit make a new window on the server
// before showing it, at the screen's corner, without the place asked for before. The restored
// place is therefore asked of the toolkit again once the window is shown; a window restored while
// already on screen is placed at once and needs nothing more.
TEST_F(WindowStateRecorderTest, AsksForTheRestoredPlaceAgainWhenFirstShown)
{
    // Seeds a full rect whose position is (300, 301), the place the move events must end on.
    Seed("\"wininfo/Varnholt/x\"=dword:0000012c\n\"wininfo/Varnholt/y\"=dword:0000012d\n"
         "\"wininfo/Varnholt/w\"=dword:000001f4\n\"wininfo/Varnholt/h\"=dword:00000109\n");
    RecordedFrame frame("Varnholt");
    frame.RestoreWindowState(&frame);
    std::vector<wxPoint> asked;
    // Records every position the toolkit reports while the window is shown. Skip lets normal move
    // handling continue.
    frame.Bind(wxEVT_MOVE, [&asked](wxMoveEvent& event) {
        asked.push_back(event.GetPosition());
        event.Skip();
    });
    frame.Show();
    ASSERT_TRUE(RunEventLoopUntil([&] { return frame.IsShownOnScreen(); }));
    // At least one move must arrive, and the last one must be the restored place, not the screen's
    // corner.
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), wxPoint(300, 301));
    EXPECT_EQ(frame.GetPosition(), wxPoint(300, 301));

    // Showing the already placed window a second time must ask for no further move, so placing
    // again happens only on the first show.
    asked.clear();
    frame.Hide();
    frame.Show();
    ASSERT_TRUE(RunEventLoopUntil([&] { return frame.IsShownOnScreen(); }));
    EXPECT_EQ(asked, std::vector<wxPoint>());
}

TEST_F(WindowStateRecorderTest, RestoresOnlyAllFourValues)
{
    struct Case {
        const char* what;
        std::string values;
        wxRect expected;
    };
    // Only a full set of four values changes the rect. With none, or with three, the frame keeps
    // (50, 60, 300, 200). A rect outside the current screen is still applied unchanged.
    const Case cases[] = {
        {"nothing stored", "", wxRect(50, 60, 300, 200)},
        {"height missing", "\"wininfo/W/x\"=dword:0000000a\n\"wininfo/W/y\"=dword:0000000b\n\"wininfo/W/w\"=dword:00000190\n",
         wxRect(50, 60, 300, 200)},
        {"all four",
         "\"wininfo/W/x\"=dword:0000000a\n\"wininfo/W/y\"=dword:0000000b\n\"wininfo/W/w\"=dword:00000190\n"
         "\"wininfo/W/h\"=dword:0000012c\n",
         wxRect(10, 11, 400, 300)},
        // Stored while the screen was larger: applied as stored.
        {"beyond the screen",
         "\"wininfo/W/x\"=dword:00000bb8\n\"wininfo/W/y\"=dword:000007d0\n\"wininfo/W/w\"=dword:00000190\n"
         "\"wininfo/W/h\"=dword:0000012c\n",
         wxRect(3000, 2000, 400, 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case clears the registry and seeds it again, because all the cases share one test.
        SetUp();
        Seed(c.values);
        RecordedFrame frame("W");
        frame.RestoreWindowState(&frame);
        EXPECT_EQ(frame.GetRect(), c.expected);
    }
}

TEST_F(WindowStateRecorderTest, SavesOnlyAPositionOnTheScreen)
{
    // Positions from 0 up to the screen's width and height are saved, with both ends inclusive. A
    // position one pixel outside that range must leave the store untouched.
    const wxSize screen = Screen();
    struct Case {
        wxPoint position;
        bool written;
    };
    const Case cases[] = {
        {wxPoint(-5, 10), false},
        {wxPoint(10, -2), false},
        {wxPoint(screen.GetWidth() + 1, 0), false},
        {wxPoint(0, screen.GetHeight() + 1), false},
        {wxPoint(0, 0), true},
        {wxPoint(screen.GetWidth(), screen.GetHeight()), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position.x << "," << c.position.y);
        SetUp();
        // Only x is seeded, with 7. A skipped save therefore shows as x still 7 and h still
        // absent, while a save that happens replaces x and adds h.
        Seed("\"wininfo/W/x\"=dword:00000007\n");
        RecordedFrame frame("W");
        frame.Move(c.position);
        // Checks that the toolkit accepted the off-screen move; otherwise the case would test
        // nothing.
        ASSERT_EQ(frame.GetPosition(), c.position);
        frame.SaveWindowState(&frame);
        EXPECT_EQ(Stored("wininfo/W/x"), c.written ? c.position.x : 7);
        EXPECT_EQ(Stored("wininfo/W/h").has_value(), c.written);
    }
}

TEST_F(WindowStateRecorderTest, SavingCreatesTheKeyAndNamesMayHoldSlashes)
{
    HKEY key = nullptr;
    // The key must not exist yet, so the save below has to create it.
    ASSERT_NE(OpenRegistryKey(HKEY_CURRENT_USER, kWindowsKey, KEY_READ, &key), ERROR_SUCCESS);
    RecordedFrame frame("Show/Objects");
    frame.SaveWindowState(&frame);
    // The slash in the window name is kept inside the value name, and w holds the constructor
    // width of 300.
    EXPECT_EQ(Stored("wininfo/Show/Objects/w"), 300);
    RecordedFrame again("Show/Objects");
    // The size is changed before restoring, so getting back (50, 60, 300, 200) proves the restore
    // really applies the saved rect.
    again.SetSize(0, 0, 100, 100);
    again.RestoreWindowState(&again);
    EXPECT_EQ(again.GetRect(), wxRect(50, 60, 300, 200));
}

// A place that cannot be saved is told in one line on standard error, which names the cause.
TEST_F(WindowStateRecorderTest, AFailedSaveIsToldOnStandardError)
{
    const std::string folder = platform::UserRoot() + "/registry";
    // Each failure case forces the write of the user hive to fail and carries the reason text that
    // standard error must contain. A read-only folder is added as one more case.
    std::vector<WriteFailure> cases = HiveWriteFailures(folder + "/HKCU.reg", 2048);
    cases.push_back({"a read-only folder",
                     [&] {
                         EXPECT_EQ(chmod(folder.c_str(), 0500), 0);
                         return nullptr;
                     },
                     std::string("HKCU.reg: ") +
                         platform::SaveRefusalText(platform::SaveRefusal::FolderMarkedReadOnly) + " (5)"});
    for (const WriteFailure& item : cases) {
        SetUp();
        // A binary value of 2049 zero bytes pads the hive before the save.
        std::string filling = "hex:00";
        for (int i = 0; i < 2048; ++i)
            filling += ",00";
        Seed("\"wininfo/Main/x\"=dword:00000001\n\"filling\"=" + filling + "\n");
        RecordedFrame frame("Main");
        frame.SetSize(110, 120, 420, 330);
        // Standard error is captured only around the save. The failure is forced only while limit
        // lives, so it is lifted before the output is read.
        testing::internal::CaptureStderr();
        {
            const std::unique_ptr<WriteLimit> limit = item.force();
            frame.SaveWindowState(&frame);
        }
        const std::string told = testing::internal::GetCapturedStderr();
        // Write permission is given back before the checks, so the next case's SetUp can remove
        // the folder.
        chmod(folder.c_str(), 0700);
        // The output must be exactly one line that names the window in quotes and gives the cause.
        // The earlier x of 1 must survive, so a failed save leaves the stored values as they were.
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << item.name << ": " << told;
        EXPECT_NE(told.find("\"Main\""), std::string::npos) << item.name << ": " << told;
        EXPECT_NE(told.find(item.why), std::string::npos) << item.name << ": " << told;
        EXPECT_EQ(Stored("wininfo/Main/x"), 1) << item.name;
    }
}

}  // namespace

