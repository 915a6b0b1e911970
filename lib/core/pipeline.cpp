// Job pipeline: the kind of a document by its name, chains of converters
// ending in the spooler's submit command, the output backend of a driver,
// PostScript preparation (pstops), colour management (pscolor), banner pages
// made with sed, the PostScript header check that picks a page size, and the
// streams of the started programs with the collection of their exit statuses.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "ovk-private.h"
#include "ppd.h"
#include "printsys.h"

namespace ovk {

namespace {

// A stream of a started program, the program's process id and its private
// temporary folder ("" for none).
struct PipedChild {
    FILE* stream;
    pid_t pid;
    std::string folder;
};
std::vector<PipedChild> piped_children;

// At exit, removes the private folders of programs whose streams were never closed.
struct FolderSweeper {
    ~FolderSweeper()
    {
        for (const PipedChild& c : piped_children)
            if (!c.folder.empty())
                ovk_remove_tree(c.folder);
    }
} folder_sweeper;

// Longest colour-management file path.
constexpr size_t CMS_PATH_MAX = 16384;

// Longest line of a PostScript header that the check reads.
constexpr int PS_LINE_MAX = 1024;

// A duplicate of fd above the standard descriptors that later children do not inherit.
int dup_private(int fd)
{
    return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

// One extension list of the file-type table: "*" at the end of an entry
// means that the extension only has to begin with it.
struct FileKind {
    int type;
    const char* const* extensions;
};

const char* const text_ext[] = {"txt", "c", "h", "html", "htm", "conf*", "cfg*", "cxx", "hxx", "cpp", "hh",
                                nullptr};
const char* const shell_ext[] = {"sh", "csh", nullptr};
const char* const perl_ext[] = {"pl", nullptr};
const char* const image_ext[] = {"jpg", "jpe*", "bmp", "pix", "gif", "tif*", "pcd", "rgb", "png",
                                 "pbm", "pgm", "ppm", "pnm", "xbm", "xpm", "xwd", "ras", nullptr};
const char* const hpgl_ext[] = {"hpgl", "hpg", "hp2", nullptr};
const char* const ps_ext[] = {"ps", "eps", nullptr};

// In the order the tests run; an extension in none of them is text.
const FileKind file_kinds[] = {
    {OVK_FILE_TEXT, text_ext},   {OVK_FILE_SHELL, shell_ext}, {OVK_FILE_PERL, perl_ext},
    {OVK_FILE_IMAGE, image_ext}, {OVK_FILE_HPGL, hpgl_ext},   {OVK_FILE_POSTSCRIPT, ps_ext},
};

bool extension_matches(const char* ext, const char* entry)
{
    size_t n = strlen(entry);
    if (entry[n - 1] == '*')
        return !strncasecmp(ext, entry, n - 1);
    return !strcasecmp(ext, entry);
}

// A banner value as the text of a PostScript string: parentheses and
// backslashes are escaped, control characters written in octal, so that the
// value stays one string, or one comment line, wherever the template has it.
std::string postscript_text(const char* value)
{
    std::string out;
    for (const unsigned char* v = reinterpret_cast<const unsigned char*>(value ? value : ""); *v; v++) {
        if (*v == '(' || *v == ')' || *v == '\\') {
            out += '\\';
            out += static_cast<char>(*v);
        } else if (*v < 0x20 || *v == 0x7F) {
            char octal[5];
            snprintf(octal, sizeof octal, "\\%03o", *v);
            out += octal;
        } else {
            out += static_cast<char>(*v);
        }
    }
    return out;
}

// A text of one line that sed inserts literally: backslash, ampersand and
// slash are escaped.
std::string sed_literal(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '&' || c == '/')
            out += '\\';
        out += c;
    }
    return out;
}

// The sed expression that replaces the first placeholder of a line with the banner value.
std::string banner_substitution(const char* placeholder, const char* value)
{
    return std::string("s/") + placeholder + "/" + sed_literal(postscript_text(value)) + "/";
}

}  // namespace

FILE* ovk_start_piped(const char* program, char** argv, FILE* in, const char* mode, int* no_pipe, bool private_tmp)
{
    *no_pipe = 0;
    std::string folder = private_tmp ? ovk_temp_folder() : "";
    if (private_tmp && folder.empty())
        return nullptr;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) < 0) {
        *no_pipe = 1;
        if (!folder.empty())
            rmdir(folder.c_str());
        return nullptr;
    }
    bool reading = mode[0] == 'r';
    int child_end = reading ? fds[1] : fds[0];
    int parent_end = reading ? fds[0] : fds[1];
    // The caller keeps its input stream: the child gets a duplicate.
    int in_fd = 0;
    int r = -1;
    if (!reading || !in || (in_fd = dup_private(fileno(in))) >= 0) {
        ScopedEnv tmpdir("TMPDIR", folder.empty() ? nullptr : folder.c_str());
        r = reading ? OVK_ExecProgramV(program, 0, in_fd, child_end, 0, parent_end, argv)
                    : OVK_ExecProgramV(program, 0, child_end, 0, 0, parent_end, argv);
    } else {
        close(child_end);
    }
    FILE* stream = r < 0 ? nullptr : fdopen(parent_end, mode);
    if (!stream) {
        close(parent_end);
        // A started program sees the end of its pipe; its stream could not be made.
        if (r >= 0) {
            *no_pipe = 1;
            ovk_wait_child(ovk_last_child);
        }
        if (!folder.empty())
            ovk_remove_tree(folder);
        return nullptr;
    }
    piped_children.push_back({stream, ovk_last_child, folder});
    return stream;
}

int OVK_CloseStream(FILE* stream)
{
    if (!stream)
        return -1;
    for (auto it = piped_children.begin(); it != piped_children.end(); ++it) {
        if (it->stream == stream) {
            pid_t pid = it->pid;
            std::string folder = it->folder;
            piped_children.erase(it);
            int closed = fclose(stream);
            int status = ovk_wait_child(pid);
            if (!folder.empty())
                ovk_remove_tree(folder);
            return status != 0 ? status : closed != 0;
        }
    }
    if (stream == stdout)
        return fflush(stdout) != 0 || ferror(stdout);
    return fclose(stream) != 0;
}

std::string ovk_filter_path(const char* name)
{
    const char* root = OVK_InstallPath();
    return std::string(root ? root : "") + "/filters/" + name;
}

int OVK_DetectFileType(const char* file_name)
{
    if (!file_name)
        return OVK_FILE_POSTSCRIPT;
    const char* base = strrchr(file_name, '/');
    base = base ? base + 1 : file_name;
    const char* dot = strrchr(base, '.');
    if (!dot)
        return OVK_FILE_POSTSCRIPT;
    const char* ext = dot + 1;
    for (const FileKind& kind : file_kinds)
        for (const char* const* e = kind.extensions; *e; e++)
            if (extension_matches(ext, *e))
                return kind.type;
    return OVK_FILE_TEXT;
}

int OVK_RunFilters(int n, const char** names, char** filter_argv, char** print_argv, FILE* in, FILE* out)
{
    if (n < 1 || !names || !print_argv || (n > 1 && !filter_argv))
        return 0;
    if (OVK_PrintDebug()) {
        fputs("RunFilters: arguments are ", stderr);
        for (char** a = filter_argv ? filter_argv + 1 : nullptr; a && *a; a++)
            fprintf(stderr, "'%s' ", *a);
        fputs("\nPrinting: ", stderr);
        for (char** a = print_argv + 1; *a; a++)
            fprintf(stderr, "'%s' ", *a);
        fputs("\n", stderr);
    }

    char* caller_filter0 = filter_argv ? filter_argv[0] : nullptr;
    char* caller_print0 = print_argv[0];
    int result = 1;
    std::vector<pid_t> started;
    // The input of the next stage: 0 is the chain's own standard input.
    int in_fd = 0;
    if (in && (in_fd = dup_private(fileno(in))) < 0) {
        perror("dup");
        return 0;
    }
    for (int i = 0; i < n; i++) {
        bool last = i == n - 1;
        int out_fd, next_in = -1;
        if (!last) {
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) < 0) {
                perror("pipe");
                result = 0;
                break;
            }
            out_fd = fds[1];
            next_in = fds[0];
        } else {
            out_fd = out ? dup_private(fileno(out)) : open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (out_fd < 0) {
                perror(out ? "dup" : "/dev/null");
                result = 0;
                break;
            }
        }
        std::string path;
        const char* program;
        char** argv;
        if (!last) {
            path = names[i][0] == '/' ? std::string(names[i]) : ovk_filter_path(names[i]);
            program = path.c_str();
            filter_argv[0] = path.data();
            argv = filter_argv;
        } else {
            program = names[i];
            print_argv[0] = const_cast<char*>(names[i]);
            argv = print_argv;
        }
        // The launcher closes in_fd and out_fd here and next_in in the child.
        if (OVK_ExecProgramV(program, 0, in_fd, out_fd, 0, next_in, argv) < 0) {
            result = 0;
        } else {
            started.push_back(ovk_last_child);
            if (OVK_PrintDebug())
                fprintf(stderr, "Started %s [%d]\n", program, static_cast<int>(ovk_last_child));
        }
        in_fd = next_in;
    }
    if (in_fd > 0)
        close(in_fd);
    if (filter_argv)
        filter_argv[0] = caller_filter0;
    print_argv[0] = caller_print0;

    for (pid_t pid : started) {
        int status = ovk_wait_child(pid);
        if (OVK_PrintDebug()) {
            if (status > 128)
                fprintf(stderr, "Child %d died with signal %d\n", static_cast<int>(pid), status - 128);
            else
                fprintf(stderr, "Child %d exited with value %d\n", static_cast<int>(pid), status);
        }
        if (status != 0)
            result = 0;
    }
    return result;
}

FILE* OVK_RunIOBackend(Printer* printer, char** argv)
{
    if (!backend || backend->id != OVK_SYSTEM_BSD)
        return stdout;
    const ConnectionKind* kind = ovk_connection_by_name(OVK_GetParameter(printer, "connection"));
    if (!kind)
        return stdout;

    std::string path = ovk_filter_path(kind->backend);
    if (OVK_PrintDebug())
        fprintf(stderr, "Running I/O backend: %s\n", path.c_str());
    std::vector<char*> args = {path.data()};
    for (char** a = argv && *argv ? argv + 1 : nullptr; a && *a; a++)
        args.push_back(*a);
    args.push_back(nullptr);
    int no_pipe = 0;
    FILE* stream = ovk_start_piped(path.c_str(), args.data(), nullptr, "w", &no_pipe);
    if (!stream) {
        if (no_pipe)
            perror("pipe");
        else
            OVK_ErrorMsg("I/O backend failed!\n");
    }
    return stream;
}

FILE* OVK_CallPStoPS(Printer* printer, FILE* in)
{
    if (ovk_is_true(OVK_GetCUPSOption(printer, "dis-p2p")))
        return in;
    std::string path = ovk_filter_path("pstops");
    const char* copies = OVK_GetCUPSOption(printer, "num-copies");
    char* argv[] = {
        path.data(),
        const_cast<char*>(OVK_GetName(printer)),
        filter_user_name,
        filter_job_name,
        const_cast<char*>(copies ? copies : "1"),
        const_cast<char*>(ovk_parsed_args ? ovk_parsed_args : ""),
        nullptr,
    };
    int no_pipe = 0;
    FILE* stream = ovk_start_piped(path.c_str(), argv, in, "r", &no_pipe);
    if (!stream)
        OVK_ErrorMsg(ovk_tr(no_pipe ? "Unable to create pipes for pstops." : "Error trying to call pstops"));
    return stream;
}

FILE* OVK_CallPSCOLOR(Printer* printer, FILE* in)
{
    PpdFile* ppd = printer ? printer->ppd : nullptr;
    const char* root = OVK_InstallPath();
    if (!ppd || !ppd->orvex_identify || !root) {
        OVK_ErrorMsg(ovk_tr("Error trying to call pscolor"));
        return nullptr;
    }
    std::string path = ovk_filter_path("pscolor");
    std::string cms = std::string(root) + "/ppd/C/cms/" + ppd->orvex_identify + "cms";
    std::string cms2 = cms + "2";
    if (cms2.size() >= CMS_PATH_MAX) {
        OVK_ErrorMsg(ovk_tr("Error trying to call pscolor"));
        return nullptr;
    }
    char* argv[] = {path.data(), cms.data(), cms2.data(), nullptr};
    int no_pipe = 0;
    FILE* stream = ovk_start_piped(path.c_str(), argv, in, "r", &no_pipe);
    if (!stream)
        OVK_ErrorMsg(ovk_tr(no_pipe ? "Unable to create pipes for pscolor." : "Error trying to call pscolor"));
    return stream;
}

int OVK_ParsePSHeaders(Printer* printer, const char* file_name)
{
    FILE* f = file_name ? fopen(file_name, "rb") : nullptr;
    if (!f)
        return 0;
    char line[PS_LINE_MAX];
    OVK_ReadLine(f, line, sizeof line);
    if (strncmp(line, "%!PS-Adobe", 10)) {
        fclose(f);
        return 0;
    }
    int eps = strstr(line, "EPSF") != nullptr;
    if (!printer) {
        fclose(f);
        return eps;
    }

    PpdFile* ppd = printer->ppd;
    float llx = 0, lly = 0, urx = 0, ury = 0;
    bool have_box = false, named_paper = false;
    PpdSize* marked = nullptr;
    while (!feof(f)) {
        OVK_ReadLine(f, line, sizeof line);
        if (line[0] != '%' || !strncmp(line, "%%EndComments", 13))
            break;
        if (!strncmp(line, "%%BoundingBox:", 14)) {
            float box[4];
            if (sscanf(line, "%%%%BoundingBox: %f %f %f %f", &box[0], &box[1], &box[2], &box[3]) == 4) {
                llx = box[0];
                lly = box[1];
                urx = box[2];
                ury = box[3];
                have_box = true;
                marked = ppdPageSize(ppd, nullptr);
            }
        } else if (!strncmp(line, "%%DocumentPaperSizes", 20)) {
            char paper[100];
            if (sscanf(line, "%*s %99s", paper) == 1) {
                OVK_SetPrinterOption(printer, "PageSize", paper, 0);
                named_paper = true;
            }
        }
    }
    fclose(f);

    if (have_box && marked && !named_paper) {
        const char* orientation = OVK_GetPrinterOption(printer, "orientation-requested");
        bool rotated = orientation && (orientation[0] == '4' || orientation[0] == '5');
        bool fits = rotated ? urx <= marked->length && ury <= marked->width
                            : urx <= marked->width && ury <= marked->length;
        if (!fits) {
            PpdSize* size = rotated ? ppdFindPageSize(ppd, lly, llx, ury, urx) : ppdFindPageSize(ppd, llx, lly, urx, ury);
            if (size) {
                std::string name = size->name;
                OVK_SetPrinterOption(printer, "PageSize", name.c_str(), 0);
                if (OVK_PrintDebug())
                    fprintf(stderr, "Automatically selected %s paper size\n", name.c_str());
            }
        }
    }
    return eps;
}

FILE* OVK_PrintBanner(Printer* printer, const char* banner_name)
{
    if (!banner_name || !strcmp(banner_name, "none"))
        return nullptr;
    const char* root = OVK_InstallPath();
    std::string path = std::string(root ? root : "") + "/data/" + banner_name;
    // The name comes from a job option: it may name a file of the data directory only.
    if (!*banner_name || banner_name[0] == '.' || strchr(banner_name, '/') || access(path.c_str(), R_OK) != 0) {
        OVK_ErrorMsg(ovk_tr("Unaccessible banner: %s"), banner_name);
        return nullptr;
    }
    std::string expressions[] = {
        banner_substitution("{printer-name}", OVK_GetName(printer)),
        banner_substitution("{job-id}", filter_job_id),
        banner_substitution("{job-name}", filter_job_name),
        banner_substitution("{job-originating-user-name}", filter_user_name),
        "s/{job-billing}//",
    };
    std::string sed = "sed", e = "-e";
    std::vector<char*> argv = {sed.data()};
    for (auto& x : expressions) {
        argv.push_back(e.data());
        argv.push_back(x.data());
    }
    argv.push_back(path.data());
    argv.push_back(nullptr);
    int no_pipe = 0;
    FILE* stream = ovk_start_piped("sed", argv.data(), nullptr, "r", &no_pipe);
    if (!stream && no_pipe)
        perror("pipe");
    return stream;
}

}  // namespace ovk
