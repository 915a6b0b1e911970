// vexmo start-up: display test, library start, the lpr-compatible command
// line, the choice of the queue, and the submission of files or standard
// input to the spooler.
#include <dlfcn.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "printsys.h"
#include "vexmo.h"

using namespace ovk;

ovk::QueueHandle* cur_queue = nullptr;
ovk::Printer* cur_printer = nullptr;
int job_priority = 50;
int num_copies_from_cmdline = 1;
char** files_to_print = nullptr;
int num_files_to_print = 0;

namespace {

// Hands one document to the spooler; reports a failed submission.
int submit(QueueHandle* queue, Printer* printer, const char* file, const char* shown, int copies, int priority)
{
    int is_eps = file ? OVK_ParsePSHeaders(printer, file) : 0;
    if (backend->PrintFile(queue, file, copies, priority, is_eps))
        return 1;
    fprintf(stderr, ovk_tr("ERROR: Unable to print %s on %s\n"), shown, backend->GetQueueName(queue));
    return 0;
}

// Copies standard input to the end into a temporary file for a registered
// printer and submits it; 0 when it could not be read or submitted.
int print_standard_input(QueueHandle* queue, Printer* printer, int copies, int priority)
{
    if (isatty(0))
        return 1;  // nobody pipes anything in
    if (!printer)
        return submit(queue, nullptr, nullptr, ovk_tr("standard input"), copies, priority);

    char name[4096];
    int fd = OVK_TempFd(name, sizeof name);
    if (fd < 0)
        return submit(queue, nullptr, nullptr, ovk_tr("standard input"), copies, priority);
    char buf[1024];
    for (;;) {
        ssize_t n = read(0, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || ovk_write_all(fd, buf, static_cast<size_t>(n)) < 0) {
            perror(n < 0 ? "read" : "write");
            close(fd);
            unlink(name);
            return 0;
        }
    }
    struct stat st;
    bool empty = fstat(fd, &st) == 0 && st.st_size == 0;
    if (close(fd) < 0) {
        perror("write");
        unlink(name);
        return 0;
    }
    if (empty) {
        unlink(name);
        return 1;  // nothing came: nothing to print
    }
    int ok = submit(queue, printer, name, ovk_tr("standard input"), copies, priority);
    unlink(name);
    return ok;
}

// The loaded dialog module, null without a display.
void* dialog_module = nullptr;

// An entry point of the dialog module.
template <typename Fn>
Fn dialog_entry(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(dialog_module, name));
}

// Loads the dialog module beside the program and opens the display: only
// when there is a display to open, so that command-line printing never pays
// for the toolkit.  The dialog's error writer, or null without a display.
ErrorWriter open_display(int* argc, char*** argv)
{
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
        return nullptr;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return nullptr;
    self[n] = '\0';
    std::string module = std::string(self, strrchr(self, '/') - self) + "/vexmo-gtk.so";
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_GLOBAL);
    auto init = handle ? reinterpret_cast<int (*)(int*, char***)>(dlsym(handle, "vexmo_gtk_init")) : nullptr;
    auto writer = handle ? reinterpret_cast<ErrorWriter>(dlsym(handle, "print_debug_gtk")) : nullptr;
    if (!init || !writer) {
        fprintf(stderr, ovk_tr("%s: the dialog module %s cannot be loaded: %s\n"), (*argv)[0], module.c_str(),
                dlerror());
        return nullptr;
    }
    if (!init(argc, argv))
        return nullptr;
    dialog_module = handle;
    return writer;
}

// The number of copies that text asks for, or 0 (after the message) when
// it is not a whole number from 1 to 9999.
int copies_argument(const char* text)
{
    char* end = nullptr;
    errno = 0;
    long n = strtol(text, &end, 10);
    if (end == text || *end || errno || n < 1 || n > 9999) {
        OVK_ErrorMsg(ovk_tr("Invalid number of copies: %s (from 1 to 9999)"), text);
        return 0;
    }
    return static_cast<int>(n);
}

}  // namespace

int do_printing(QueueHandle* queue, int copies, int priority)
{
    Printer* printer = OVK_FindPrinterQueue(queue);
    OVK_PurgeUserOptions(printer);
    OVK_SaveConfig();
    OVK_PopDir();

    if (num_files_to_print == 0)
        return print_standard_input(queue, printer, copies, priority);
    int ok = 1;
    for (int i = 0; i < num_files_to_print; i++)
        ok &= submit(queue, printer, files_to_print[i], files_to_print[i], copies, priority);
    return ok;
}

int main(int argc, char** argv)
{
    ErrorWriter dialog_writer = open_display(&argc, &argv);
    bool dialog_mode = dialog_writer != nullptr;

    if (!OVK_Init(argv[0], dialog_writer, 1)) {
        fprintf(stderr, ovk_tr("%s: Could not initialize OVK printing system\n"), argv[0]);
        return 1;
    }

    static const struct option long_options[] = {{"no-gui", no_argument, nullptr, 'N'}, {nullptr, 0, nullptr, 0}};
    const char* options[16];
    int num_options = 0;
    const char* queue_name = nullptr;  // of the last -P
    bool bad_arguments = false;
    for (int c; (c = getopt_long(argc, argv, "ABGsC:D:F:K:#:o:Z:P:T:J:Qhkm:w:", long_options, nullptr)) != -1;) {
        switch (c) {
        case 'P':
            queue_name = optarg;
            break;
        case '#':
        case 'K':
            if (int n = copies_argument(optarg))
                num_copies_from_cmdline = n;
            else
                bad_arguments = true;
            break;
        case 'C':
            if (optarg[0] >= 'A' && optarg[0] <= 'Z')
                job_priority = (optarg[0] - 'A') * 4;
            break;
        case 'o':
        case 'Z':
            if (num_options < 16)
                options[num_options++] = optarg;
            break;
        case 'N':
            dialog_mode = false;  // messages still go to the dialog's prompt
            break;
        case '?':
            if (optopt)
                OVK_ErrorMsg(ovk_tr("Unknown command-line option: -%c"), optopt);
            else
                OVK_ErrorMsg(ovk_tr("Unknown command-line option: %s"), argv[optind - 1]);
            break;
        default:
            break;  // accepted and ignored
        }
    }

    // A queue that does not exist is no reason to print on another one.
    if (queue_name && !(cur_queue = backend->FindQueue(queue_name))) {
        OVK_ErrorMsg(ovk_tr("There is no printer queue named %s."), queue_name);
        bad_arguments = true;
    }
    if (bad_arguments)
        return 1;

    OVK_PushDir(OVK_InstallPath());

    if (!cur_queue) {
        const char* name = OVK_GetOption("vexmo-default-printer");
        if (name)
            cur_queue = backend->FindQueue(name);
    }
    if (!cur_queue)
        cur_queue = backend->GetDefaultQueue();
    cur_printer = OVK_FindPrinterQueue(cur_queue);

    if (dialog_mode && !dialog_entry<int (*)()>("vexmo_load_main_dialog")())
        return 1;

    if (num_options > 0 && cur_queue)
        OVK_ParseOptions(cur_queue, num_options, options);
    if (optind < argc) {
        num_files_to_print = argc - optind;
        files_to_print = argv + optind;
    }

    if (dialog_mode) {
        dialog_entry<void (*)()>("vexmo_run_dialog")();
        return 0;
    }
    if (!cur_queue) {
        OVK_ErrorMsg(ovk_tr("No default printer is available! Please specify a queue with -P\n"));
        return 1;
    }
    return do_printing(cur_queue, num_copies_from_cmdline, job_priority) ? 0 : 2;
}
