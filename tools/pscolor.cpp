// pscolor: puts a printer model's colour-management commands into a
// PostScript job, one command file near the start of the document and a
// second one at the start of every page.  It works on line starts only and
// passes every byte of the document through as it came, line ends included,
// so binary sections survive.  A reader that goes away is a failed write,
// reported as such.  Needs nothing but the C library.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// Exit statuses.
constexpr int EXIT_INPUT = 1;    // the document cannot be opened or read
constexpr int EXIT_FAILED = 255; // arguments, command files, a failed copy

// What the line reader returns of the document: a whole line with its own
// line end, or a stretch of a longer line.
struct Line {
    char buf[1024];
    size_t len = 0;
    bool starts_line = true;  // it begins a line (only then is it inspected)
};

// The document being read, and whether what is read next begins a line.
struct Reader {
    FILE* in;
    bool at_line_start = true;
};

// Reads the next stretch of the document into line: up to and including a line
// end (LF, CR or CR LF), or as much of a longer line as the buffer holds.
// The bytes are kept as they are.  Returns false at end of file with nothing read.
bool ColorFilter_ReadLine(Line& line, Reader& r)
{
    const size_t room = sizeof line.buf - 2;  // leaves space for a CR LF end
    bool ended = false;
    line.len = 0;
    line.starts_line = r.at_line_start;
    while (line.len < room) {
        int c = getc(r.in);
        if (c == EOF)
            break;
        line.buf[line.len++] = static_cast<char>(c);
        if (c == '\n') {
            ended = true;
            break;
        }
        if (c == '\r') {
            int next = getc(r.in);
            if (next == '\n')
                line.buf[line.len++] = '\n';
            else if (next != EOF)
                ungetc(next, r.in);
            ended = true;
            break;
        }
    }
    r.at_line_start = ended;
    return line.len > 0;
}

// True when line begins a line whose text starts with prefix.
bool begins(const Line& line, const char* prefix, size_t skip = 0)
{
    size_t n = strlen(prefix);
    return line.starts_line && line.len >= skip + n && memcmp(line.buf + skip, prefix, n) == 0;
}

// Writes a stretch of the document; false when the output took less.
bool put_line(const Line& line, FILE* out)
{
    if (fwrite(line.buf, 1, line.len, out) == line.len)
        return true;
    fprintf(stderr, "ERROR: unable to write the document - %s\n", strerror(errno));
    return false;
}

// Copies a whole command file to out in blocks of 8192 bytes; 0, or -1 when
// the file could not be read or fewer bytes were written than read.
int ColorFilter_CopyStream(FILE* from, FILE* to)
{
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, from)) > 0) {
        if (fwrite(buf, 1, n, to) != n) {
            fprintf(stderr, "pscolor: Didn't write all of received bytes!\n");
            fprintf(stderr, "ERROR: unable to write the colour commands - %s\n", strerror(errno));
            return -1;
        }
    }
    if (ferror(from)) {
        fprintf(stderr, "ERROR: unable to read colour commands - %s\n", strerror(errno));
        return -1;
    }
    return 0;
}

// Copies a command file to out and rewinds it for the next insertion; false
// after a failed copy.
bool insert_commands(FILE* file, FILE* out)
{
    int r = ColorFilter_CopyStream(file, out);
    rewind(file);
    return r == 0;
}

// Header codes of the scan.
constexpr int HEADER_END = -1;         // a line that is not part of the header, or end of file
constexpr int HEADER_PROLOG = -2;      // %%BeginPro or %%BeginRes
constexpr int HEADER_ENDCOMMENTS = -3; // %%EndComments
constexpr int HEADER_CREATOR = 1;      // %%Creator: of another program
constexpr int HEADER_GHOSTSCRIPT = 2;  // %%Creator: GNU Ghostscript

// True when a line belongs to the header; otherwise *code tells what ended it.
// Leading blanks are passed over.
bool header_line(const Line& line, int* code)
{
    size_t skip = 0;
    while (skip < line.len && (line.buf[skip] == ' ' || line.buf[skip] == '\t'))
        skip++;
    char c = skip < line.len ? line.buf[skip] : '\0';
    if ((c != '\0' && strchr("[]{}<>\x1b@", c)) || begins(line, "/espWL", skip))
        return true;
    if (c != '%')
        *code = HEADER_END;
    else if (begins(line, "%%BeginPro", skip) || begins(line, "%%BeginRes", skip))
        *code = HEADER_PROLOG;
    else if (begins(line, "%%EndComments", skip))
        *code = HEADER_ENDCOMMENTS;
    else if (begins(line, "%%Creator:", skip))
        *code = begins(line, "GNU Ghostscript", skip + 11) ? HEADER_GHOSTSCRIPT : HEADER_CREATOR;
    else
        return true;  // any other comment: the first line, the title and the like
    return false;
}

// Passes the document's header (comments, PJL lines, escape sequences) to out,
// then inserts both command files in front of the line that ends the header.
// Returns the header code; *ok becomes false after a failed copy.
int ColorFilter_InsertAtHeader(Reader& in, FILE* out, FILE* once_file, FILE* page_file, bool* ok)
{
    Line line;
    int code = HEADER_END;
    bool have_line = false;
    while (ColorFilter_ReadLine(line, in)) {
        // The rest of a long line stays with the line it belongs to.
        if (line.starts_line && !header_line(line, &code)) {
            have_line = true;
            break;
        }
        if (!put_line(line, out)) {
            *ok = false;
            return code;
        }
    }
    if (!insert_commands(once_file, out) || !insert_commands(page_file, out) ||
        (have_line && !put_line(line, out)))
        *ok = false;
    return code;
}

// Copies the rest of the document to out, inserting the per-page commands in
// front of each page that has no setup section and right after the setup
// section of each page that has one.  False after a failed copy.
bool copy_pages(Reader& in, FILE* out, FILE* page_file)
{
    Line line, held;
    bool pending = false;  // line already holds what comes next
    while (pending || ColorFilter_ReadLine(line, in)) {
        pending = false;
        if (begins(line, "%%EndPageSetup")) {
            if (!put_line(line, out) || !insert_commands(page_file, out))
                return false;
        } else if (begins(line, "%%Page:")) {
            held = line;
            if (!ColorFilter_ReadLine(line, in))
                return put_line(held, out);
            if (!begins(line, "%%BeginPageSetup") && !insert_commands(page_file, out))
                return false;
            if (!put_line(held, out))
                return false;
            pending = true;  // the line after %%Page: is looked at like any other
        } else if (!put_line(line, out)) {
            return false;
        }
    }
    return true;
}

// Opens a file for reading or reports why it cannot be opened.
FILE* open_file(const char* name)
{
    FILE* f = fopen(name, "rb");
    if (!f)
        fprintf(stderr, "ERROR: unable to open file \"%s\" - %s\n", name, strerror(errno));
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "Usage: pscolor PS_Color_Commands_file_path_for_once "
                        "PS_Color_Commands_file_path_for_each_page [Input-PS-file]\n");
        return EXIT_FAILED;
    }
    FILE* in = stdin;
    if (argc == 4 && !(in = open_file(argv[3])))
        return EXIT_INPUT;
    FILE* once_file = open_file(argv[1]);
    FILE* page_file = once_file ? open_file(argv[2]) : nullptr;
    if (!page_file) {
        if (once_file)
            fclose(once_file);
        if (in != stdin)
            fclose(in);
        return EXIT_FAILED;
    }

    Reader reader{in};
    bool ok = true;
    int code = ColorFilter_InsertAtHeader(reader, stdout, once_file, page_file, &ok);
    fprintf(stderr, "pscolor: Creator value = %d\n", code);
    if (ok)
        ok = copy_pages(reader, stdout, page_file);
    int status = ok ? 0 : EXIT_FAILED;
    if (ok && ferror(in)) {
        fprintf(stderr, "ERROR: unable to read the document - %s\n", strerror(errno));
        status = EXIT_INPUT;
    }
    if (fflush(stdout) != 0 && status == 0) {
        fprintf(stderr, "ERROR: unable to write the document - %s\n", strerror(errno));
        status = EXIT_FAILED;
    }
    if (in != stdin)
        fclose(in);
    fclose(once_file);
    fclose(page_file);
    return status;
}
