// Started by the tests through RunHidden: writes what it was given (its arguments, its open
// descriptors and where they lead, its process id) to the file or FIFO named by its first
// argument.
#include <dirent.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::vector<std::string> descriptors;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name == "." || name == ".." || std::stoi(name) == dirfd(folder))
                continue;
            char target[4096] = {};
            readlink(("/proc/self/fd/" + name).c_str(), target, sizeof(target) - 1);
            descriptors.push_back(name + " " + target);
        }
        closedir(folder);
    }

    std::ofstream out(argv[1]);
    out << "pid " << getpid() << "\n";
    out << "session-leader " << (getsid(0) == getpid()) << "\n";
    for (int i = 2; i < argc; ++i)
        out << "arg " << argv[i] << "\n";
    for (const std::string& descriptor : descriptors)
        out << "fd " << descriptor << "\n";
    return 0;
}
