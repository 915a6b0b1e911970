// smbfeed: output backend for printers shared by an SMB server.  It finds
// the job's printer through the filter entry and starts smbclient on the
// printer's share with a print command that reads standard input, copies
// the printer stream into it and ends with smbclient's status.  The
// password reaches smbclient through a pipe that smbclient reads as its
// authentication file, never on a command line, in an environment or in a
// file on disk.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ovk.h"

using namespace ovk;

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_NO_PROCESS = 255;

// A set printer parameter, or null.
const char* parameter(Printer* printer, const char* name)
{
    const char* value = OVK_GetParameter(printer, name);
    return OVK_IsNotEmpty(value) ? value : nullptr;
}

// The read end of a pipe that holds smbclient's authentication file with the
// password, or -1 (after the error line) when the pipe cannot be made.
int password_pipe(const char* password)
{
    int fds[2];
    if (pipe(fds) < 0) {
        perror("ERROR: Unable to pass the password to smbclient");
        return -1;
    }
    std::string file = std::string("password = ") + password + "\n";
    // The file is far smaller than a pipe's buffer: it is all written before smbclient starts.
    int written = ovk_write_all(fds[1], file.data(), file.size());
    std::fill(file.begin(), file.end(), '\0');
    close(fds[1]);
    if (written < 0) {
        perror("ERROR: Unable to pass the password to smbclient");
        close(fds[0]);
        return -1;
    }
    return fds[0];
}

}  // namespace

int main(int argc, char** argv)
{
    Printer* printer = ovk_backend_printer(argc, argv);
    if (!printer)
        return EXIT_FAILED;

    const char* host = parameter(printer, "smb_host");
    const char* share = parameter(printer, "smb_resource");
    if (!host || !share) {
        OVK_FilterError("%s", ovk_tr("The SMB server or share for the printer was not specified."));
        return EXIT_FAILED;
    }
    const char* user = parameter(printer, "smb_user");
    const char* workgroup = parameter(printer, "smb_workgroup");
    const char* address = parameter(printer, "smb_address");
    const char* scrambled = parameter(printer, "smb_password");
    // A '%' would hand smbclient a password after it, a line feed would add
    // lines to the authentication file.
    if (user && strpbrk(user, "%\n")) {
        OVK_FilterError("%s", ovk_tr("The SMB user name may not hold '%' or a line feed."));
        return EXIT_FAILED;
    }
    const char* password = user && scrambled ? OVK_Decrypt(scrambled, user) : nullptr;
    if (password && strchr(password, '\n')) {
        OVK_FilterError("%s", ovk_tr("The SMB password may not hold a line feed."));
        return EXIT_FAILED;
    }

    std::string service = std::string("//") + host + "/" + share;
    const char* mode = strcmp(OVK_GetPrinterLanguage(printer), "PS") ? "graphics" : "text";
    const char* translate = OVK_GetParameter(printer, "smb_translate");
    std::string command = std::string("printmode ") + mode + ";" +
                          (translate && !strcmp(translate, "yes") ? " translate ;" : "") + " print -";

    std::vector<std::string> words = {"smbclient", service, "-E"};
    if (address)
        words.insert(words.end(), {"-I", address});
    words.push_back("-N");
    if (user)
        words.insert(words.end(), {"-U", user});
    if (workgroup)
        words.insert(words.end(), {"-W", workgroup});
    int auth_fd = -1;
    if (password && *password) {
        if ((auth_fd = password_pipe(password)) < 0)
            return EXIT_FAILED;
        words.insert(words.end(), {"-A", "/dev/fd/" + std::to_string(auth_fd)});
    }
    words.insert(words.end(), {"-c", command});

    std::vector<char*> args;
    for (std::string& w : words)
        args.push_back(w.data());
    args.push_back(nullptr);
    int no_pipe = 0;
    FILE* out = ovk_start_piped("smbclient", args.data(), nullptr, "wb", &no_pipe);
    if (auth_fd >= 0)
        close(auth_fd);
    if (!out) {
        if (no_pipe) {
            perror("ERROR: Unable to open a stream into smbclient");
            return EXIT_FAILED;
        }
        return EXIT_NO_PROCESS;
    }
    if (OVK_CopyData(stdin, out))
        perror("ERROR: While copying job data to command");
    int status = OVK_CloseStream(out);
    if (status != 0) {
        fprintf(stderr, "ERROR: smbclient could not print the job on %s (status %d)\n", service.c_str(), status);
        // A server or share that fails is a fault of the printer: the spooler tries again.
        return OVK_PrinterFaultStatus(status > 0 ? status : EXIT_FAILED);
    }
    return EXIT_OK;
}
