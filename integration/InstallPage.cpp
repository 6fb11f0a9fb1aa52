/*
 * Builds a small HTML page whose onLoad handler calls the browser's pkcs11 script object to add or
 * delete the module. The page is then written to a uniquely named file in the temporary folder.
 * InstallPageText only builds the string. WriteInstallPage creates the file with mkstemps and
 * removes it again when writing or closing fails, so a failed call leaves nothing behind.
 */
#include "integration/InstallPage.h"

#include <cstdlib>
#include <unistd.h>

#include "integration/browser/ModuleRegistration.h"
#include "platform/FileDescriptor.h"

namespace {

std::string TemporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    // TMPDIR counts only when it is an absolute path; unset, empty or relative values fall back to
    // /tmp, so the returned path is always absolute.
    return folder && *folder == '/' ? folder : "/tmp";
}

}  // namespace

std::string InstallPageText(bool install, bool clientLibrary)
{
    const std::string action = install ? "Install" : "Uninstall";
    const std::string call = install ? "pkcs11.addmodule(moduleCommonName,moduleFileName,0,0);"
                                     : "pkcs11.deletemodule(moduleCommonName);";
    const char* lines[] = {
        "<html>",
        "<head>",
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
        "<title>Install Kestrova</title>",
        "<script Language=\"JavaScript\">",
    };
    std::string page;
    // Every line ends in CR LF, including the last.
    for (const char* line : lines)
        page += std::string(line) + "\r\n";
    page += std::string("var moduleCommonName = '") + kBrowserModuleName + "';\r\n";
    page += std::string("var moduleFileName = '") + (clientLibrary ? "ravavorered.dll" : "quilmora.dll") + "';\r\n";
    page += "\r\n";
    page += "function do" + action + "()\r\n";
    page += "{\r\n";
    page += "\t" + call + "\r\n";
    page += "\twindow.close();\r\n";
    page += "}\r\n";
    page += "</script>\r\n";
    page += "</head>\r\n";
    page += "<body bgcolor=\"#FFFFFF\" onLoad=\"do" + action + "()\">\r\n";
    page += "</body>\r\n";
    page += "</html>\r\n";
    return page;
}

bool WriteInstallPage(bool install, bool clientLibrary, std::string& path)
{
    std::string name = TemporaryFolder() + "/kestrova-XXXXXX.html";
    // The 5 keeps ".html" as a fixed suffix while the six X's are replaced; name is changed in
    // place and so holds the real path afterwards.
    platform::FileDescriptor file(mkstemps(name.data(), 5));
    if (!file)
        return false;
    // Close is checked as well, since a write error can surface only there; either failure unlinks
    // the partly written file.
    if (!platform::WriteAll(file.Get(), InstallPageText(install, clientLibrary)) || !file.Close()) {
        unlink(name.c_str());
        return false;
    }
    path = name;
    return true;
}
