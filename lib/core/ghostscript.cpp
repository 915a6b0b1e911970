// Ghostscript and browser launch: Ghostscript renders a PostScript job for a
// driver into a stream, with the printer's resolution and page size and a
// temporary folder of its own; a web
// address or a page of the help tree opens in a browser chosen by the
// environment.
#include <cstdlib>
#include <string>
#include <vector>

#include "ovk-private.h"
#include "ppd.h"

namespace ovk {

namespace {

// A browser the launch may choose, in the order of preference.
struct Browser {
    bool x_display;      // serves with an X display, else on a terminal
    const char* program; // must be on $PATH
    const char* format;  // shell command; %s stands for the web address
};

const Browser browsers[] = {
    {true, "netscape", "netscape -remote 'openURL(%s,new-window)' || netscape %s &"},
    {true, "konqueror", "konqueror %s &"},
    {true, "mozilla", "mozilla -chrome %s || mozilla %s &"},
    {true, "opera", "opera -newwindow %s &"},
    {true, "gnome-moz-remote", "gnome-moz-remote --newwin %s &"},
    {true, "links", "xterm -T \"Web Browser\" -e links %s &"},
    {true, "lynx", "xterm -T \"Web Browser\" -e lynx %s &"},
    {false, "links", "links %s"},
    {false, "lynx", "lynx %s"},
};

// Longest browser command line.
constexpr size_t BROWSER_COMMAND_MAX = 16384;

// Longest help address.
constexpr size_t HELP_URL_MAX = 4096;

// The file argument of Ghostscript: a name that Ghostscript would take for a
// switch ('-') or an argument file ('@') is given as a relative path.
std::string gs_file_argument(const char* file)
{
    if (file[0] == '-' || file[0] == '@')
        return std::string("./") + file;
    return file;
}

// The shell command for a browser format: its first two %s become references
// to the positional parameter $1, which carries the web address, quoted as
// the place of the %s asks (outside quotes, inside double quotes, or inside
// single quotes, which are closed around the reference).  The address itself
// never becomes part of the command.
std::string browser_command(const char* format)
{
    enum { PLAIN, SINGLE, DOUBLE } state = PLAIN;
    std::string cmd;
    int refs = 0;
    for (const char* f = format; *f; f++) {
        if (f[0] == '%' && f[1] == 's' && refs < 2) {
            cmd += state == SINGLE ? "'\"${1}\"'" : state == DOUBLE ? "${1}" : "\"${1}\"";
            refs++;
            f++;
            continue;
        }
        cmd += *f;
        switch (state) {
        case PLAIN:
            if (*f == '\\' && f[1])
                cmd += *++f;
            else if (*f == '\'')
                state = SINGLE;
            else if (*f == '"')
                state = DOUBLE;
            break;
        case SINGLE:
            if (*f == '\'')
                state = PLAIN;
            break;
        case DOUBLE:
            if (*f == '\\' && f[1])
                cmd += *++f;
            else if (*f == '"')
                state = PLAIN;
            break;
        }
    }
    return cmd;
}

}  // namespace

FILE* OVK_CallGhostscript(Printer* printer, const char* device, const char* file, FILE* input)
{
    const char* program = OVK_GetOption("ghostscript");
    if (!program || !*program)
        program = "gs";
    std::vector<std::string> args = {
        program, "-dNOPAUSE", "-dBATCH", "-dSAFER", "-q", "-sstdout=%stderr", "-sOutputFile=-",
        std::string("-sDEVICE=") + device,
    };
    if (printer) {
        int resolution = OVK_GetResolution(printer);
        if (resolution == 0) {
            OVK_ErrorMsg(ovk_tr("Printing resolution is 0!\n"));
            return nullptr;
        }
        const char* page = OVK_GetPageType(printer);
        PpdSize* size = ppdPageSize(printer->ppd, page);
        if (!size) {
            OVK_ErrorMsg(ovk_tr("The PPD file of printer %s has no page size %s."), OVK_GetName(printer), page);
            return nullptr;
        }
        args.push_back("-r" + std::to_string(resolution));
        args.push_back("-dDEVICEWIDTHPOINTS=" + std::to_string(static_cast<int>(size->width)));
        args.push_back("-dDEVICEHEIGHTPOINTS=" + std::to_string(static_cast<int>(size->length)));
        args.push_back("-dFIXEDMEDIA");
    }
    // "-_" is standard input read in blocks; "-" would have Ghostscript read
    // it one byte per call.
    args.push_back(file ? gs_file_argument(file) : "-_");

    // -dSAFER still lets a job write into Ghostscript's temporary folder:
    // that is one of its own, not the shared /tmp.
    std::vector<char*> argv = ovk_argv(args);
    int no_pipe = 0;
    FILE* out = ovk_start_piped(program, argv.data(), input, "r", &no_pipe, true);
    if (!out && no_pipe)
        perror("pipe");
    return out;
}

int OVK_LaunchURL(const char* url)
{
    const char* format = getenv("ORVEX_BROWSER");
    if (!format) {
        bool display = getenv("DISPLAY") != nullptr;
        for (const Browser& b : browsers) {
            if (b.x_display == display && OVK_ValidProgram(b.program)) {
                format = b.format;
                break;
            }
        }
        if (!format)
            return -1;
    }
    std::string cmd = browser_command(format);
    if (cmd.size() > BROWSER_COMMAND_MAX) {
        OVK_ErrorMsg(ovk_tr("The browser command is too long."));
        return -1;
    }
    return OVK_ExecProgram("/bin/sh", 1, 0, 0, 0, 0, "-c", cmd.c_str(), "sh", url ? url : "", nullptr);
}

int OVK_Help(const char* page)
{
    const char* root = OVK_InstallPath();
    char url[HELP_URL_MAX];
    int n = snprintf(url, sizeof url, "file:%s/help/%s/%s", root ? root : "", OVK_Locale(), page);
    if (!root || n < 0 || static_cast<size_t>(n) >= sizeof url)
        return -1;
    return OVK_LaunchURL(url);
}

}  // namespace ovk
