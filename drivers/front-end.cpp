// The front end of the eight driver programs: the LPD input filters
// (qrl2feed, qrlcfeed, gdifeed, pclfeed), which print banners and the job
// into the printer's output backend, and the spooler filters (qrl2raster,
// qrlcraster, gdiraster, pclconv), which print one job to standard output.
// The programs differ only in their row of the program table: Ghostscript
// device, page reader or PCL framing, renderer and exit statuses.
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ppd.h"
#include "render.h"

namespace ovk {

namespace {

// Exit status of each kind of failure.
struct Statuses {
    int init;         // the library (or the printer of an input filter) did not start
    int no_printer;   // a spooler filter's queue names no printer
    int raw_copy;     // copying a raw job failed
    int backend;      // the output backend did not start or failed
    int delivery;     // the output backend failed (BACKEND_STATUS: with its own status)
    int prepare;      // PostScript preparation or the colour step failed
    int ghostscript;  // Ghostscript did not start or failed
    int no_image;     // Ghostscript gave no page image
    int render;       // rendering or writing the printer stream failed
};

// What Ghostscript makes and how it becomes the printer stream.
enum class Kind {
    MONO,    // pbmraw pages for a monochrome renderer
    COLOUR,  // bitcmyk pages for the QRL-C renderer, after the colour step
    PCL,     // PCL of the device the printer language names, framed by PJL
};

using MonoRenderer = int (*)(FILE*, Printer*, Bitmap*, int, int, int, int, const char*, const char*);

struct DriverProgram {
    const char* name;
    int spooler_filter;    // 1: spooler-filter arguments, stream to standard output
    Kind kind;
    MonoRenderer render;   // renderer of the monochrome programs
    int band_mode;
    const char* label;     // of the debug line with the page offsets
    Statuses status;
};

// The exit status of a failed output backend passed on as the driver's own.
constexpr int BACKEND_STATUS = -1;

constexpr Statuses feed_status = {2, 2, 1, 2, 2, 2, 2, 2, 2};
constexpr Statuses colour_feed_status = {1, 1, 2, 4, 4, 3, 2, 2, 3};
constexpr Statuses raster_status = {1, 2, 4, 4, 4, 5, 5, 3, 4};
constexpr Statuses pcl_feed_status = {2, 2, 1, 2, BACKEND_STATUS, 2, 2, 2, 1};
constexpr Statuses pcl_conv_status = {2, 2, 1, 2, 2, 2, 2, 2, 1};

const DriverProgram programs[] = {
    {"qrl2feed", 0, Kind::MONO, qrl2::RenderGDI, BAND_MODE_LZ, "GDI", feed_status},
    {"qrlcfeed", 0, Kind::COLOUR, nullptr, BAND_MODE_LZ, "QRLC", colour_feed_status},
    {"gdifeed", 0, Kind::MONO, gdi::RenderGDI, BAND_MODE_RLE, "GDI", feed_status},
    {"qrl2raster", 1, Kind::MONO, qrl2::RenderGDI, BAND_MODE_LZ, "GDI", raster_status},
    {"qrlcraster", 1, Kind::COLOUR, nullptr, BAND_MODE_LZ, "QRLC", raster_status},
    {"gdiraster", 1, Kind::MONO, gdi::RenderGDI, BAND_MODE_RLE, "GDI", raster_status},
    {"pclfeed", 0, Kind::PCL, nullptr, 0, "PCL", pcl_feed_status},
    {"pclconv", 1, Kind::PCL, nullptr, 0, "PCL", pcl_conv_status},
};

// The Ghostscript device of the program for the printer.
const char* gs_device(const DriverProgram& prog, Printer* p)
{
    switch (prog.kind) {
    case Kind::MONO: return "pbmraw";
    case Kind::COLOUR: return "bitcmyk";
    case Kind::PCL: break;
    }
    return PCL_Device(OVK_GetPrinterLanguage(p)).device;
}

// Margins removed from the page images, and the page size in pixels.
struct PageFrame {
    int x_offset = 0;
    int y_offset = 0;
    int width = 0;
    int height = 0;
};

PageFrame page_frame(Printer* p, int resolution)
{
    PageFrame f;
    PpdSize* size = ppdPageSize(OVK_GetPPD(p), OVK_GetPageType(p));
    if (!size)
        return f;
    float r = static_cast<float>(resolution);
    f.x_offset = static_cast<int>(static_cast<double>((size->width - size->right) * r) / 72.0);
    f.y_offset = static_cast<int>(static_cast<double>((size->length - size->top) * r) / 72.0);
    // The page as Ghostscript renders it (the size is given to it in whole points).
    f.width = CMYKImage_PagePixels(size->width, resolution);
    f.height = CMYKImage_PagePixels(size->length, resolution);
    return f;
}

// True when both colour-command files of the printer's model are readable.
bool has_colour_commands(Printer* p)
{
    PpdFile* ppd = OVK_GetPPD(p);
    const char* root = OVK_InstallPath();
    if (!ppd || !ppd->orvex_identify || !root)
        return false;
    std::string cms = std::string(root) + "/ppd/C/cms/" + ppd->orvex_identify + "cms";
    return access(cms.c_str(), R_OK) == 0 && access((cms + "2").c_str(), R_OK) == 0;
}

// A job id in decimal; 0 when it is not a number.
int job_number(const char* text)
{
    return text ? atoi(text) : 0;
}

// Reports a failure: spooler filters write "ERROR: " lines on standard
// error; input filters write to the system log and, for the spooler's log,
// the same "ERROR: " line on standard error.
void report(const DriverProgram& prog, const char* format, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, ovk_tr(format), ap);
    va_end(ap);
    if (prog.spooler_filter) {
        OVK_ErrorMsg("ERROR: %s", text);
        return;
    }
    OVK_ErrorMsg("%s", text);
    if (OVK_ErrorMsg != ovk_error_stderr)
        fprintf(stderr, "ERROR: %s%s", text, text[0] && text[strlen(text) - 1] == '\n' ? "" : "\n");
}

// Closes the stream of a started program and learns how it ended: when it
// failed and nothing failed before, reports it and returns failure; else status.
int close_step(const DriverProgram& prog, FILE* stream, const char* what, int failure, int status)
{
    int result = OVK_CloseStream(stream);
    if (result == 0 || status != 0)
        return status;
    report(prog, "%s failed with status %d\n", what, result);
    return failure == BACKEND_STATUS ? result : failure;
}

// The job of one renderer call.
struct RenderJob {
    int job_id;
    const char* user;
    const char* title;
};

// Reads Ghostscript's page images from gs and renders them into out; 0, or
// the failure's exit status.  Closes gs and reports Ghostscript's failure.
int render_pages(const DriverProgram& prog, Printer* p, FILE* gs, FILE* out, const RenderJob& job)
{
    if (prog.kind == Kind::PCL) {
        int status = 0;
        bool drop = PCL_Device(OVK_GetPrinterLanguage(p)).drop_first_line;
        if (!PCL_RenderJob(out, p, gs, drop, job.job_id, job.user, job.title)) {
            report(prog, "Unable to write the printer stream\n");
            status = prog.status.render;
        }
        return close_step(prog, gs, "Ghostscript", prog.status.ghostscript, status);
    }

    int resolution = OVK_GetResolution(p);
    PageFrame f = page_frame(p, resolution);
    if (OVK_PrintDebug() && !prog.spooler_filter)
        fprintf(stderr, "%s offset: %d,%d\n", prog.label, f.x_offset, f.y_offset);

    int status = 0;
    if (prog.kind == Kind::COLOUR) {
        // bitcmyk pages have no header: a page exists once a byte has come.
        int c = getc(gs);
        CMYKImage* image = c == EOF || ungetc(c, gs) == EOF
                               ? nullptr
                               : CMYKImage_Open(gs, nullptr, f.x_offset, f.y_offset, resolution, f.width, f.height);
        if (!image) {
            report(prog, prog.spooler_filter ? "Failed to load the BITCMYK image\n" : "Ghostscript gave no page image\n");
            status = prog.status.no_image;
        } else {
            if (OVK_PrintDebug() && prog.spooler_filter)
                fprintf(stderr, "INFO: Loaded %d x %d image. Offset (%d,%d)\n", CMYKImage_GetWidth(image),
                        CMYKImage_GetHeight(image), f.x_offset, f.y_offset);
            if (!qrlc::RenderQRLC(out, p, image, resolution, prog.band_mode, 0, job.job_id, job.user, job.title)) {
                report(prog, "Unable to process bitmap data!\n");
                status = prog.status.render;
            }
            CMYKImage_Free(image);
        }
    } else {
        Bitmap* bitmap = Bitmap_Open(gs, 0, nullptr, f.x_offset, f.y_offset);
        if (!bitmap) {
            report(prog, prog.spooler_filter ? "Failed to load the PPM image\n" : "Ghostscript gave no page image\n");
            status = prog.status.no_image;
        } else {
            if (OVK_PrintDebug() && prog.spooler_filter)
                fprintf(stderr, "INFO: Loaded %d x %d image, %d colors. Offset (%d,%d)\n", Bitmap_GetWidth(bitmap),
                        Bitmap_GetHeight(bitmap), Bitmap_GetColors(bitmap), f.x_offset, f.y_offset);
            if (!prog.render(out, p, bitmap, resolution, prog.band_mode, 0, job.job_id, job.user, job.title)) {
                report(prog, "Unable to process bitmap data!\n");
                status = prog.status.render;
            }
            Bitmap_Free(bitmap);
        }
    }

    return close_step(prog, gs, "Ghostscript", prog.status.ghostscript, status);
}

// The document step of the input filters: prints the banner stream, or the
// job from standard input, into out; 0, or the failure's exit status.
int print_document(const DriverProgram& prog, Printer* p, FILE* banner, FILE* out, bool raw)
{
    if (raw) {
        if (OVK_CopyData(stdin, out) == 0)
            return 0;
        report(prog, "Unable to write the printer stream\n");
        return prog.status.raw_copy;
    }

    FILE* prepared = banner ? banner : OVK_CallPStoPS(p, stdin);
    if (!prepared)
        return prog.status.prepare;
    FILE* coloured = prog.kind == Kind::COLOUR && has_colour_commands(p) ? OVK_CallPSCOLOR(p, prepared) : nullptr;

    int status;
    FILE* gs = OVK_CallGhostscript(p, gs_device(prog, p), nullptr, coloured ? coloured : prepared);
    if (!gs) {
        report(prog, "Unable to call Ghostscript");
        status = prog.status.ghostscript;
    } else {
        status = render_pages(prog, p, gs, out, {job_number(filter_job_id), filter_user_name, filter_job_name});
    }
    if (coloured)
        status = close_step(prog, coloured, "pscolor", prog.status.prepare, status);
    if (!banner && prepared != stdin)
        status = close_step(prog, prepared, "pstops", prog.status.prepare, status);
    return status;
}

// Prints the banner of that name, when one can be made; 0, or the failure's exit status.
int print_banner(const DriverProgram& prog, Printer* p, const std::string& name, FILE* out)
{
    FILE* banner = OVK_PrintBanner(p, name.c_str());
    if (!banner)
        return 0;
    int status = print_document(prog, p, banner, out, false);
    return close_step(prog, banner, "sed", prog.status.prepare, status);
}

// main of the LPD input filters.
int input_filter_main(const DriverProgram& prog, int argc, char** argv)
{
    Printer* p = OVK_FilterInit(argc, argv);
    if (!p) {
        report(prog, "Unable to initialize printer");
        return prog.status.init;
    }

    // "job-sheets" names a start banner and, after '_' or else ',', an end banner.
    std::string start, end;
    const char* sheets = OVK_GetPrinterOption(p, "job-sheets");
    if (OVK_IsNotEmpty(sheets)) {
        start = sheets;
        size_t cut = start.find('_');
        if (cut == std::string::npos)
            cut = start.find(',');
        if (cut != std::string::npos) {
            end = start.substr(cut + 1);
            start.resize(cut);
        }
    }

    FILE* out = OVK_RunIOBackend(p, argv);
    if (!out) {
        report(prog, "Failed to run I/O backend!");
        return prog.status.backend;
    }
    int status = start.empty() ? 0 : print_banner(prog, p, start, out);
    if (status == 0)
        status = print_document(prog, p, nullptr, out, OVK_GetCUPSOption(p, "raw") != nullptr);
    if (status == 0 && !end.empty())
        status = print_banner(prog, p, end, out);

    // The backend delivers the stream: when it fails, that is the job's status.
    if (out != stdout) {
        int delivered = close_step(prog, out, "I/O backend", prog.status.delivery, 0);
        if (delivered != 0)
            status = delivered;
    }
    return status;
}

// main of the spooler filters: queue, job id, user, title, copies, options, [file].
int spooler_filter_main(const DriverProgram& prog, int argc, char** argv)
{
    if (!OVK_InitCUPS(nullptr)) {
        fputs("ERROR: OVK_InitCUPS() failed\n", stderr);
        return prog.status.init;
    }
    Printer* p = OVK_FindPrinter(argv[0]);
    if (!p) {
        OVK_ErrorMsg(ovk_tr("ERROR: Could not find a suitable printer!\n"));
        return prog.status.no_printer;
    }
    auto arg = [&](int i) -> const char* { return i < argc && argv[i] ? argv[i] : nullptr; };
    if (arg(5))
        OVK_ParseCommandLine(OVK_GetPrinterQueue(p), arg(5));
    cupsMarkOptions(OVK_GetPrinterQueue(p));

    // The colour step reads the job, also a named file; Ghostscript then reads its output.
    const char* file = arg(6);
    FILE* coloured = nullptr;
    if (prog.kind == Kind::COLOUR && has_colour_commands(p)) {
        FILE* in = file ? fopen(file, "rb") : stdin;
        if (!in) {
            OVK_ErrorMsg(ovk_tr("ERROR: Unable to open input"));
            return prog.status.ghostscript;
        }
        coloured = OVK_CallPSCOLOR(p, in);
        if (in != stdin)
            fclose(in);
        if (coloured)
            file = nullptr;
    }

    int status;
    FILE* gs = OVK_CallGhostscript(p, gs_device(prog, p), file, coloured);
    if (!gs) {
        OVK_ErrorMsg(ovk_tr("ERROR: Unable to open input"));
        status = prog.status.ghostscript;
    } else {
        if (OVK_PrintDebug())
            OVK_ErrorMsg(ovk_tr("INFO: Using printer %s / %d printers available.\n"), OVK_GetName(p),
                         OVK_GetNumPrinters());
        status = render_pages(prog, p, gs, stdout, {job_number(arg(1)), arg(2) ? arg(2) : "", arg(3) ? arg(3) : ""});
    }
    if (coloured)
        status = close_step(prog, coloured, "pscolor", prog.status.prepare, status);
    return status;
}

// main of pclconv: the printer, job id, user, title, copies, options and an
// optional file, exactly; no PostScript preparation and no banners.  The
// failures to start and to find the printer pause a second before the exit.
int pcl_filter_main(const DriverProgram& prog, int argc, char** argv)
{
    setvbuf(stderr, nullptr, _IONBF, 0);
    if (!OVK_InitCUPS(nullptr)) {
        OVK_ErrorMsg("ERROR: OVK_InitCUPS() failed\n");
        sleep(1);
        return prog.status.init;
    }
    if (argc != 6 && argc != 7) {
        OVK_ErrorMsg("ERROR: pclconv job-id user title copies options [file]\n");
        return prog.status.init;
    }
    Printer* p = OVK_FindPrinter(argv[0]);
    if (!p && getenv("PRINTER"))
        p = OVK_FindPrinter(getenv("PRINTER"));
    if (!p) {
        OVK_ErrorMsg(ovk_tr("ERROR: Could not locate printer %s in the Orvex configuration.\n"), argv[0]);
        sleep(1);
        return prog.status.no_printer;
    }
    OVK_ParseCommandLine(OVK_GetPrinterQueue(p), argv[5]);
    cupsMarkOptions(OVK_GetPrinterQueue(p));

    FILE* gs = OVK_CallGhostscript(p, gs_device(prog, p), argc == 7 ? argv[6] : nullptr, nullptr);
    if (!gs) {
        report(prog, "Unable to call Ghostscript");
        return prog.status.ghostscript;
    }
    return render_pages(prog, p, gs, stdout, {job_number(argv[1]), argv[2], argv[3]});
}

}  // namespace

int Driver_Main(const char* program, int argc, char** argv)
{
    for (const DriverProgram& prog : programs) {
        if (strcmp(prog.name, program))
            continue;
        if (!prog.spooler_filter)
            return input_filter_main(prog, argc, argv);
        return prog.kind == Kind::PCL ? pcl_filter_main(prog, argc, argv) : spooler_filter_main(prog, argc, argv);
    }
    fprintf(stderr, "ERROR: %s is not a driver program\n", program);
    return 1;
}

}  // namespace ovk
