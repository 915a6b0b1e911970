// The front end of the six raster driver programs: the LPD input filters
// (qrl2feed, qrlcfeed, gdifeed), which print banners and the job into the
// printer's output backend, and the spooler filters (qrl2raster, qrlcraster,
// gdiraster), which print one job to standard output.  The programs differ
// only in their row of the program table: Ghostscript device, page reader,
// renderer and exit statuses.
//
// A failure is reported once, by its first cause: a printer stream that the
// output backend or the spooler stopped taking makes the renderer fail, and
// what is reported then is the failed delivery, which under BSD LPR ends the
// job with the status that has the spooler try it again.
#include <unistd.h>

#include <cerrno>
#include <csignal>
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
    int prepare;      // PostScript preparation or the colour step failed
    int ghostscript;  // Ghostscript did not start or failed
    int no_image;     // Ghostscript gave no page image
    int render;       // rendering or writing the printer stream failed
};

using MonoRenderer = int (*)(FILE*, Printer*, Bitmap*, int, int, int, int, const char*, const char*);

struct DriverProgram {
    const char* name;
    int spooler_filter;    // 1: spooler-filter arguments, stream to standard output
    int colour;            // 1: bitcmyk pages, QRL-C renderer, colour step
    MonoRenderer render;   // renderer of the monochrome programs
    int band_mode;
    const char* label;     // of the debug line with the page offsets
    Statuses status;
};

constexpr Statuses feed_status = {2, 2, 1, 2, 2, 2, 2, 2};
constexpr Statuses colour_feed_status = {1, 1, 2, 4, 3, 2, 2, 3};
constexpr Statuses raster_status = {1, 2, 4, 4, 5, 5, 3, 4};

const DriverProgram programs[] = {
    {"qrl2feed", 0, 0, qrl2::RenderGDI, BAND_MODE_LZ, "GDI", feed_status},
    {"qrlcfeed", 0, 1, nullptr, BAND_MODE_LZ, "QRLC", colour_feed_status},
    {"gdifeed", 0, 0, gdi::RenderGDI, BAND_MODE_RLE, "GDI", feed_status},
    {"qrl2raster", 1, 0, qrl2::RenderGDI, BAND_MODE_LZ, "GDI", raster_status},
    {"qrlcraster", 1, 1, nullptr, BAND_MODE_LZ, "QRLC", raster_status},
    {"gdiraster", 1, 0, gdi::RenderGDI, BAND_MODE_RLE, "GDI", raster_status},
};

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

// Reports a failure (translated) as an "ERROR: " line, in the system log too for the input filters.
void report(const char* text)
{
    OVK_FilterError("%s", ovk_tr(text));
}

// Closes the stream of a started program and learns how it ended: when it
// failed and nothing failed before, reports it and returns failure; else status.
int close_step(FILE* stream, const char* what, int failure, int status)
{
    int result = OVK_CloseStream(stream);
    if (result == 0 || status != 0)
        return status;
    OVK_FilterError(ovk_tr("%s failed with status %d"), what, result);
    return failure;
}

// The printer stream of a job and the first write to it that failed.
struct PrinterStream {
    FILE* out;
    int write_error = 0;  // errno of that write, 0 while every write went well

    // True when a write to the stream has failed; notes the error the first time.
    bool Failed()
    {
        if (!ferror(out))
            return false;
        if (!write_error)
            write_error = errno ? errno : EIO;
        return true;
    }
};

// The status of a renderer that failed: a failed write to the printer stream
// is left to the end of the job, when the stream is closed and the cause of
// the failed write is known; anything else is reported now.
int render_failure(const DriverProgram& prog, PrinterStream& out)
{
    if (!out.Failed())
        report("Unable to process bitmap data!\n");
    return prog.status.render;
}

// Ends the printer stream of the job and gives the job's status.  The output
// backend's failure, or else a failed write, comes first: whatever failed
// after it failed because of it, and it is a fault of the printer or of its
// connection.
int end_printer_stream(const DriverProgram& prog, Printer* p, PrinterStream& out, int status)
{
    bool to_backend = out.out != stdout;
    bool write_failed = out.Failed();
    int closed = OVK_CloseStream(out.out);
    if (to_backend && closed != 0) {
        const char* connection = OVK_GetParameter(p, "connection");
        OVK_FilterError(ovk_tr("The job did not reach the printer %s: the output backend of its connection %s "
                               "ended with status %d."),
                        OVK_GetName(p), connection ? connection : "", closed);
        return OVK_PrinterFaultStatus(prog.status.backend);
    }
    if (write_failed || closed != 0) {
        OVK_FilterError(ovk_tr("Unable to write the printer stream: %s"), strerror(out.write_error ? out.write_error : EIO));
        int own = status != 0 ? status : prog.status.render;
        return prog.spooler_filter ? own : OVK_PrinterFaultStatus(own);
    }
    return status;
}

// True when the printer's PPD could be read; says so when not, since
// Ghostscript needs its resolution and page size.
bool have_ppd(Printer* p)
{
    if (OVK_GetPPD(p))
        return true;
    OVK_FilterError(ovk_tr("The PPD file of printer %s could not be read: the job cannot be printed."), OVK_GetName(p));
    return false;
}

// The job of one renderer call.
struct RenderJob {
    int job_id;
    const char* user;
    const char* title;
};

// Reads Ghostscript's page images from gs and renders them into out; 0, or
// the failure's exit status.  Closes gs and reports Ghostscript's failure.  A
// document without pages (Ghostscript ends well and draws nothing) prints
// nothing and is no failure.
int render_pages(const DriverProgram& prog, Printer* p, FILE* gs, PrinterStream& out, const RenderJob& job)
{
    int resolution = OVK_GetResolution(p);
    PageFrame f = page_frame(p, resolution);
    if (OVK_PrintDebug() && !prog.spooler_filter)
        fprintf(stderr, "%s offset: %d,%d\n", prog.label, f.x_offset, f.y_offset);

    // A page exists once a byte has come (bitcmyk pages have no header).
    int c = getc(gs);
    if (c == EOF || ungetc(c, gs) == EOF) {
        int status = close_step(gs, "Ghostscript", prog.status.ghostscript, 0);
        if (status == 0)
            fputs("INFO: The document has no pages: nothing was printed\n", stderr);
        return status;
    }

    int status = 0;
    if (prog.colour) {
        CMYKImage* image = CMYKImage_Open(gs, nullptr, f.x_offset, f.y_offset, resolution, f.width, f.height);
        if (!image) {
            report(prog.spooler_filter ? "Failed to load the BITCMYK image\n" : "Ghostscript gave no page image\n");
            status = prog.status.no_image;
        } else {
            if (OVK_PrintDebug() && prog.spooler_filter)
                fprintf(stderr, "INFO: Loaded %d x %d image. Offset (%d,%d)\n", CMYKImage_GetWidth(image),
                        CMYKImage_GetHeight(image), f.x_offset, f.y_offset);
            if (!qrlc::RenderQRLC(out.out, p, image, resolution, prog.band_mode, 0, job.job_id, job.user, job.title))
                status = render_failure(prog, out);
            CMYKImage_Free(image);
        }
    } else {
        Bitmap* bitmap = Bitmap_Open(gs, 0, nullptr, f.x_offset, f.y_offset);
        if (!bitmap) {
            report(prog.spooler_filter ? "Failed to load the PPM image\n" : "Ghostscript gave no page image\n");
            status = prog.status.no_image;
        } else {
            if (OVK_PrintDebug() && prog.spooler_filter)
                fprintf(stderr, "INFO: Loaded %d x %d image, %d colors. Offset (%d,%d)\n", Bitmap_GetWidth(bitmap),
                        Bitmap_GetHeight(bitmap), Bitmap_GetColors(bitmap), f.x_offset, f.y_offset);
            if (!prog.render(out.out, p, bitmap, resolution, prog.band_mode, 0, job.job_id, job.user, job.title))
                status = render_failure(prog, out);
            Bitmap_Free(bitmap);
        }
    }

    return close_step(gs, "Ghostscript", prog.status.ghostscript, status);
}

// The document step of the input filters: prints the banner stream, or the
// job from standard input, into out; 0, or the failure's exit status.
int print_document(const DriverProgram& prog, Printer* p, FILE* banner, PrinterStream& out, bool raw)
{
    if (raw) {
        if (OVK_CopyData(stdin, out.out) == 0)
            return 0;
        out.Failed();
        return prog.status.raw_copy;
    }
    if (!have_ppd(p))
        return prog.status.ghostscript;

    FILE* prepared = banner ? banner : OVK_CallPStoPS(p, stdin);
    if (!prepared)
        return prog.status.prepare;
    FILE* coloured = prog.colour && has_colour_commands(p) ? OVK_CallPSCOLOR(p, prepared) : nullptr;

    int status;
    FILE* gs = OVK_CallGhostscript(p, prog.colour ? "bitcmyk" : "pbmraw", nullptr, coloured ? coloured : prepared);
    if (!gs) {
        report("Unable to call Ghostscript");
        status = prog.status.ghostscript;
    } else {
        status = render_pages(prog, p, gs, out, {job_number(filter_job_id), filter_user_name, filter_job_name});
    }
    if (coloured)
        status = close_step(coloured, "pscolor", prog.status.prepare, status);
    if (!banner && prepared != stdin)
        status = close_step(prepared, "pstops", prog.status.prepare, status);
    return status;
}

// Prints the banner of that name, when one can be made; 0, or the failure's exit status.
int print_banner(const DriverProgram& prog, Printer* p, const std::string& name, PrinterStream& out)
{
    FILE* banner = OVK_PrintBanner(p, name.c_str());
    if (!banner)
        return 0;
    int status = print_document(prog, p, banner, out, false);
    return close_step(banner, "sed", prog.status.prepare, status);
}

// main of the LPD input filters.
int input_filter_main(const DriverProgram& prog, int argc, char** argv)
{
    Printer* p = OVK_FilterInit(argc, argv);
    if (!p) {
        report("Unable to initialize printer");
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

    PrinterStream out{OVK_RunIOBackend(p, argv)};
    if (!out.out) {
        OVK_FilterError("Failed to run I/O backend!");
        return OVK_PrinterFaultStatus(prog.status.backend);
    }
    int status = start.empty() ? 0 : print_banner(prog, p, start, out);
    if (status == 0)
        status = print_document(prog, p, nullptr, out, OVK_GetCUPSOption(p, "raw") != nullptr);
    if (status == 0 && !end.empty())
        status = print_banner(prog, p, end, out);
    return end_printer_stream(prog, p, out, status);
}

// main of the spooler filters: queue, job id, user, title, copies, options, [file].
int spooler_filter_main(const DriverProgram& prog, int argc, char** argv)
{
    if (!OVK_InitCUPS(nullptr)) {
        fputs("ERROR: OVK_InitCUPS() failed\n", stderr);
        return prog.status.init;
    }
    // A reader of the printer stream that goes away is a failed write, reported as such.
    OVK_Signal(SIGPIPE, SIG_IGN);
    Printer* p = OVK_FindPrinter(argv[0]);
    if (!p) {
        OVK_ErrorMsg(ovk_tr("ERROR: Could not find a suitable printer!\n"));
        return prog.status.no_printer;
    }
    auto arg = [&](int i) -> const char* { return i < argc && argv[i] ? argv[i] : nullptr; };
    if (arg(5))
        OVK_ParseCommandLine(OVK_GetPrinterQueue(p), arg(5));
    cupsMarkOptions(OVK_GetPrinterQueue(p));
    if (!have_ppd(p))
        return prog.status.ghostscript;

    // The colour step reads the job, also a named file; Ghostscript then reads its output.
    const char* file = arg(6);
    FILE* coloured = nullptr;
    if (prog.colour && has_colour_commands(p)) {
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
    PrinterStream out{stdout};
    FILE* gs = OVK_CallGhostscript(p, prog.colour ? "bitcmyk" : "pbmraw", file, coloured);
    if (!gs) {
        OVK_ErrorMsg(ovk_tr("ERROR: Unable to open input"));
        status = prog.status.ghostscript;
    } else {
        if (OVK_PrintDebug())
            OVK_ErrorMsg(ovk_tr("INFO: Using printer %s / %d printers available.\n"), OVK_GetName(p),
                         OVK_GetNumPrinters());
        status = render_pages(prog, p, gs, out, {job_number(arg(1)), arg(2) ? arg(2) : "", arg(3) ? arg(3) : ""});
    }
    if (coloured)
        status = close_step(coloured, "pscolor", prog.status.prepare, status);
    return end_printer_stream(prog, p, out, status);
}

}  // namespace

int Driver_Main(const char* program, int argc, char** argv)
{
    for (const DriverProgram& prog : programs)
        if (!strcmp(prog.name, program))
            return prog.spooler_filter ? spooler_filter_main(prog, argc, argv) : input_filter_main(prog, argc, argv);
    fprintf(stderr, "ERROR: %s is not a driver program\n", program);
    return 1;
}

}  // namespace ovk
