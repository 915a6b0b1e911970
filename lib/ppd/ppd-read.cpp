// PPD reader: the statement reader, the keyword rules that fill a PpdFile,
// sorting, the lookup index, and ppdClose.
#include "ppd-private.h"
#include "ovk-base.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string_view>
#include <unistd.h>

namespace ovk {

namespace {

// Both values are per thread: an open records its outcome here and ppdLastError reads it back, so
// the question must come from the thread that did the open.
thread_local PpdStatus last_status = PPD_STATUS_OK;
// Holds the starting line of the statement that stopped an open. read_ppd clears it before the
// first statement, so a failure tied to no statement, such as a read error, reports 0.
thread_local int last_line = 0;

// ---------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------

inline int lower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
inline bool is_blank(int c) { return c == ' ' || c == '\t'; }
inline bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
inline bool is_hex(int c) { return (c >= '0' && c <= '9') || (lower(c) >= 'a' && lower(c) <= 'f'); }
// Expects a character that is_hex accepts; anything else gives a meaningless number. For 'b' or
// 'B' it yields 98 - 97 + 10 = 11.
inline int hex_value(int c) { return c <= '9' ? c - '0' : lower(c) - 'a' + 10; }

// Makes room for element count of a growing array: the capacity doubles
// whenever count reaches a power of two.
template <typename T>
bool reserve(T*& array, int count) {
    // No capacity is stored anywhere: it is implied by count. The test is zero for 0, 1, 2, 4, 8
    // and so on, the counts at which the block is full. An array handled this way must therefore
    // grow by one element at a time and must not be allocated by other means.
    if (count & (count - 1))
        return true;
    // From count 0 the capacities are 1, 2, 4, 8: at count 4 the block of 4 is full and becomes 8,
    // and counts 5 to 7 return early above.
    size_t capacity = count ? size_t(count) * 2 : 1;
    // The result goes to a separate pointer because a failed realloc leaves the old block
    // allocated. The record keeps pointing to it, and ppdClose can still free it. Elements are
    // moved as raw bytes, so T must tolerate that.
    void* p = realloc(array, capacity * sizeof(T));
    if (!p)
        return false;
    array = static_cast<T*>(p);
    return true;
}

// Appends one zero-filled element; null when memory runs out.
template <typename T>
T* append(T*& array, int& count) {
    if (!reserve(array, count))
        return nullptr;
    // The returned pointer holds until the next append to the same array, which may move the
    // block. Code that must remember an element across statements keeps its index instead.
    T* e = array + count++;
    // Zeroing makes owned pointers null, so a record that is never filled in, such as a choice
    // without code, can still be passed to the freeing loops.
    memset(static_cast<void*>(e), 0, sizeof(T));
    return e;
}

// Replaces an owned text by value, which the record takes over.
void take(char*& field, char*& value) {
    // Freeing the old text first means a repeated keyword replaces the earlier value. Value is
    // nulled afterwards so that Statement::clear does not free what the record now owns.
    free(field);
    field = value;
    value = nullptr;
}

// Frees the file's emulators with their codes and empties the list.
void free_emulators(PpdFile* ppd) {
    for (int i = 0; i < ppd->num_emulators; i++) {
        free(ppd->emulators[i].start);
        free(ppd->emulators[i].stop);
    }
    free(ppd->emulators);
    // The list is left empty and valid rather than dangling, because add_emulators calls this
    // before it builds a new list in the same file.
    ppd->emulators = nullptr;
    ppd->num_emulators = 0;
}

// Reads a decimal integer the way atoi does, clamped to int.
int scan_int(const char* s) {
    // Reading stops at the first character that is no digit, so " -12pt" gives -12, and text
    // without digits gives 0.
    while (is_space(*s))
        s++;
    bool neg = *s == '-';
    if (*s == '-' || *s == '+')
        s++;
    long long v = 0;
    while (*s >= '0' && *s <= '9') {
        // Further digits are consumed but no longer added once v reaches 10^10, which keeps v far
        // from the long long limit. Such a value is already beyond int, so the clamp below settles
        // it: "99999999999999" stops growing at 99999999999 and returns 2147483647.
        if (v < 10000000000LL)
            v = v * 10 + (*s - '0');
        s++;
    }
    if (neg)
        v = -v;
    return int(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// The number at the start of s, or 0 when there is none.
float float_value(const char* s) {
    // ppd_scan_float writes its result only on success, so the zero set here is what a text
    // without a number returns.
    float f = 0;
    ppd_scan_float(s, &f);
    return f;
}

// Reads up to n numbers; returns how many were read.
int scan_floats(const char* s, float* out, int n) {
    // Elements from the returned count on are left as they were. Callers either fill the array
    // beforehand, check the count, or accept that older values stay.
    int i = 0;
    for (; i < n && s; i++) {
        float v;
        s = ppd_scan_float(s, &v);
        if (!s)
            break;
        out[i] = v;
    }
    return i;
}

// Takes the next blank-separated word, cut to size-1 characters; returns
// the position after it, or null when there is no word.
const char* scan_word(const char* s, char* word, size_t size) {
    while (is_space(*s))
        s++;
    if (!*s)
        return nullptr;
    // The loop runs to the end of the word even when the buffer is full, so an overlong word is
    // cut in the copy but the next call still starts at the following word.
    size_t n = 0;
    for (; *s && !is_space(*s); s++)
        if (n + 1 < size)
            word[n++] = *s;
    word[n] = '\0';
    return s;
}

// Decodes <hex> runs in place: each pair starting with a hex digit gives a
// byte (a lone digit gives its own value); the rest of the run up to ">" is
// dropped together with the ">" characters that close it.
void decode_hex(char* s) {
    // Writing in place works because a run never yields more bytes than it occupies, so out cannot
    // overtake in. "x<1B>y" becomes x, byte 27, y. A decoded zero byte ends the text for code that
    // uses strlen.
    char* out = s;
    const char* in = s;
    while (*in) {
        // A "<" that no hex digit follows is ordinary text and is copied. Looking at in[1] stays
        // inside the string, since in[0] is then "<" and in[1] is at worst the terminator.
        if (in[0] != '<' || !is_hex(in[1])) {
            *out++ = *in++;
            continue;
        }
        in++;
        while (is_hex(in[0])) {
            // In "<414>" the pair 41 gives 'A' and the lone 4 gives byte 4. In "<41 42>" the blank
            // ends the pairs, so the result is just 'A' and the rest of the run is dropped.
            if (is_hex(in[1])) {
                *out++ = char(hex_value(in[0]) * 16 + hex_value(in[1]));
                in += 2;
            } else {
                *out++ = char(hex_value(in[0]));
                in++;
                break;
            }
        }
        // A run that is never closed swallows the remaining text.
        while (*in && *in != '>')
            in++;
        // Several closing characters go together: "<<41>>" keeps its first "<", which no digit
        // follows, decodes 41, and drops both ">", giving "<A".
        while (*in == '>')
            in++;
    }
    *out = '\0';
}

// Replaces the C1 control bytes of a label by printable stand-ins.
void replace_c1(char* s) {
    // Each replacement is one byte for one byte, so the length does not change and the text can be
    // edited where it lies.
    for (; *s; s++) {
        unsigned char c = static_cast<unsigned char>(*s);
        if (c < 0x80 || c > 0x9F)
            continue;
        switch (c) {
            case 0x90: *s = 'l'; break;
            case 0x91: *s = '`'; break;
            case 0x92: *s = '\''; break;
            case 0x93: *s = '^'; break;
            case 0x94: *s = '~'; break;
            case 0x9D: *s = '"'; break;
            default: *s = ' '; break;
        }
    }
}

// Natural comparison of labels: digit runs compare as numbers, other
// characters by their lower-case forms.
int natural_compare(const char* a, const char* b) {
    while (*a && *b) {
        if (isdigit(static_cast<unsigned char>(*a)) && isdigit(static_cast<unsigned char>(*b))) {
            // Leading zeros carry no weight, so "Tray 007" and "Tray 7" compare equal here and
            // keep their file order in the stable sort.
            while (*a == '0')
                a++;
            while (*b == '0')
                b++;
            // Steps over the digits both numbers share. What stands after them decides: if one
            // number still has digits it is the longer and larger one, as with 12 against 1.
            while (isdigit(static_cast<unsigned char>(*a)) && *a == *b) {
                a++;
                b++;
            }
            bool da = isdigit(static_cast<unsigned char>(*a)), db = isdigit(static_cast<unsigned char>(*b));
            if (da && !db)
                return 1;
            if (!da && db)
                return -1;
            // Both numbers ended together and are equal, so the comparison goes on with the text
            // behind them.
            if (!da && !db)
                continue;
            // Both numbers still have digits and differ at the current one. Counting digits
            // instead of converting them avoids overflow on long runs: 10 against 9 is two digits
            // against one, so 10 is larger.
            int na = 0, nb = 0;
            while (isdigit(static_cast<unsigned char>(a[na])))
                na++;
            while (isdigit(static_cast<unsigned char>(b[nb])))
                nb++;
            if (na != nb)
                return na > nb ? 1 : -1;
            // With equal lengths the first differing digit decides, as 2 against 3 does in 12 and
            // 13.
            return *a > *b ? 1 : -1;
        }
        // The casts matter: tolower and isdigit are undefined for negative char values, which
        // bytes above 127 become where char is signed.
        int ca = tolower(static_cast<unsigned char>(*a)), cb = tolower(static_cast<unsigned char>(*b));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        a++;
        b++;
    }
    // One label has run out; the shorter one sorts first when it is a prefix of the other.
    if (*a)
        return 1;
    if (*b)
        return -1;
    return 0;
}

// Case-insensitive equality of a statement keyword with an option keyword,
// ignoring the blanks a JCL option keyword may keep at its end.
bool keyword_is(const char* option_keyword, const char* keyword) {
    size_t n = strlen(option_keyword);
    while (n > 0 && is_blank(option_keyword[n - 1]))
        n--;
    // The length test comes first because the comparison covers just n characters; without it
    // "Page" would match "PageSize".
    return strlen(keyword) == n && ppd_strncasecmp(option_keyword, keyword, n) == 0;
}

// An option keyword as written in a statement value, without its "*".
const char* without_star(const char* keyword) { return keyword[0] == '*' ? keyword + 1 : keyword; }

// The user-interface type an OpenUI or JCLOpenUI value names (PickOne by default).
int ui_type(std::string_view value) {
    // Trailing white space is removed since the names are then compared exactly, case included.
    while (!value.empty() && is_space(value.back()))
        value.remove_suffix(1);
    return value == "PickMany" ? PPD_UI_PICK_MANY : value == "Boolean" ? PPD_UI_BOOL : PPD_UI_PICK_ONE;
}

// Makes the key form shared by the option, pending and keyword size maps and by the lookup index.
// Folding covers ASCII letters only and ignores the locale, in step with ppd_strcasecmp, so both
// kinds of lookup agree on what is equal.
std::string lower_key(std::string_view s) {
    std::string k(s);
    for (char& c : k)
        c = char(lower(static_cast<unsigned char>(c)));
    return k;
}

// ---------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------

// Byte source over a stream or a descriptor, with one byte of look-ahead
// and access to the buffered bytes for copying runs at once.
class Source {
public:
    // A non-null fp is read as a stream; otherwise fd is used. Neither is closed here: both stay
    // with the caller.
    Source(FILE* fp, int fd) : fp_(fp), fd_(fd) {}
    // Bytes come out as 0 to 255, so a data byte of 255 is not mistaken for EOF.
    int get() { return pos_ < len_ || fill() ? buf_[pos_++] : EOF; }
    int peek() { return pos_ < len_ || fill() ? buf_[pos_] : EOF; }
    // The buffered bytes (refilled when empty); 0 at the end of the input.
    size_t span(const unsigned char** p) {
        // The pointer handed out stays valid until the buffer is refilled. The caller consumes the
        // bytes with skip, which must not be given more than the size returned here.
        if (pos_ == len_ && !fill())
            return 0;
        *p = buf_ + pos_;
        return len_ - pos_;
    }
    void skip(size_t n) { pos_ += n; }
    bool failed() const { return failed_; }

private:
    // Runs only when the buffer is used up, since it overwrites the contents. After the end or an
    // error eof_ stays set, so the input is not read again and get and peek keep answering EOF.
    bool fill() {
        if (eof_)
            return false;
        ssize_t n;
        if (fp_) {
            n = ssize_t(fread(buf_, 1, sizeof buf_, fp_));
            // Bytes that arrived before a stream error are still delivered; the error is looked at
            // when a read yields nothing.
            if (n == 0 && ferror(fp_))
                failed_ = true;
        } else {
            // A read interrupted by a signal is no failure and is simply repeated.
            do
                n = read(fd_, buf_, sizeof buf_);
            while (n < 0 && errno == EINTR);
            if (n < 0) {
                failed_ = true;
                n = 0;
            }
        }
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        len_ = size_t(n);
        pos_ = 0;
        return true;
    }

    FILE* fp_;
    int fd_;
    // The openers create Source on the heap, so this buffer takes no stack space.
    unsigned char buf_[65536];
    size_t pos_ = 0, len_ = 0;
    bool eof_ = false, failed_ = false;
};

// The bits tell which parts a statement has. A query carries MASK_KEYWORD and MASK_QUERY without
// MASK_VALUE although its value is set, so MASK_QUERY has to be tested first.
enum { MASK_KEYWORD = 1, MASK_OPTION = 2, MASK_TEXT = 4, MASK_VALUE = 8, MASK_QUERY = 16 };

// One statement as the statement reader delivers it.
struct Statement {
    int mask = 0;
    // The three texts hold nothing defined until clear has run, which next does before filling
    // them.
    char keyword[PPD_NAME_SIZE];
    char option[PPD_NAME_SIZE];
    char text[PPD_TEXT_SIZE];
    // Heap text owned by the statement, null when there is no value. A rule that keeps the text
    // must set this to null, or clear and the destructor would free it a second time.
    char* value = nullptr;
    // Line on which the statement starts, counted from 1, even if a quoted value runs over several
    // lines.
    int line = 0;

    void clear() {
        mask = 0;
        keyword[0] = option[0] = text[0] = '\0';
        free(value);
        value = nullptr;
    }
    ~Statement() { free(value); }
};

// Reads statements: continuation lines, quoting, the length limit.
class StatementReader {
public:
    explicit StatementReader(Source& src) : src_(src) {}

    // Reads the next statement; returns its mask, 0 at the end of the input.
    int next(Statement& st) {
        // Loops past text that parse turns down, such as comments and lines without a leading
        // star. A statement dropped for lack of memory is passed over too, so out_of_memory must
        // be asked once the input has ended.
        for (;;) {
            st.clear();
            size_t n = gather();
            if (n == SIZE_MAX)
                return 0;
            st.line = start_line_;
            if (parse(n, st))
                return st.mask;
        }
    }

    bool failed() const { return src_.failed(); }
    bool out_of_memory() const { return no_memory_; }

private:
    // Skips to the end of the current physical line.
    void skip_line() {
        // LF, CR and CR LF each count as a single line end; the LF of a pair is consumed here so
        // that it does not count twice.
        int c;
        while ((c = src_.get()) != EOF) {
            if (c == '\n') {
                line_++;
                return;
            }
            if (c == '\r') {
                if (src_.peek() == '\n')
                    src_.get();
                line_++;
                return;
            }
        }
    }

    // Skips the rest of a statement cut at the length limit: to the end of
    // an open quoted value, then to the end of that line.
    void skip_cut(bool quoted) {
        // c starts as 0 so that an unquoted statement goes straight on to skip_line. In a quoted
        // value the CR of a CR LF pair is not counted, because the LF that follows is.
        int c = 0;
        if (quoted)
            while ((c = src_.get()) != EOF && c != '"')
                if (c == '\n' || (c == '\r' && src_.peek() != '\n'))
                    line_++;
        // When the input ended inside the quoted value there is no line left to skip.
        if (c != EOF)
            skip_line();
    }

    // Reads the characters of one statement into buf_; SIZE_MAX at the end.
    size_t gather() {
        // Bytes that end a run of plain statement characters.
        static const auto special = [] {
            // A colon is listed so that the main loop sees it and sets its flag before a later
            // quote is examined; line ends and quotes end a run because they can end the
            // statement.
            std::array<bool, 256> t{};
            t['\r'] = t['\n'] = t['"'] = t[':'] = true;
            return t;
        }();
        int c;
        // Blank lines before a statement are passed over, yet still counted to keep the line
        // numbers right.
        while ((c = src_.get()) == '\n' || c == '\r') {
            if (c == '\r' && src_.peek() == '\n')
                src_.get();
            line_++;
        }
        if (c == EOF)
            return SIZE_MAX;
        // line_ counts the lines already finished, so the one now starting is the next number.
        start_line_ = line_ + 1;
        size_t n = 0;
        bool colon = false, quoted = false;
        for (;;) {
            if (c == '\r' || c == '\n') {
                if (c == '\r' && src_.peek() == '\n')
                    src_.get();
                line_++;
                // Outside quotes a line end finishes the statement. Inside them it belongs to the
                // value and is stored as a single LF, whichever form the file used.
                if (!quoted)
                    break;
                c = '\n';
            } else if (c == '"' && colon) {
                // Quotes count only after the colon; one in an option or label is plain text and
                // lets no statement run on to the next line.
                quoted = !quoted;
                // The closing quote normally ends the statement, and what follows on that line is
                // dropped. A Font statement has its quoted version in the middle, with charset and
                // location behind it, so there the quote is stored like any character and reading
                // goes on to the line end.
                if (!quoted && !(n >= 5 && memcmp(buf_, "*Font", 5) == 0)) {
                    if (n < PPD_STATEMENT_MAX)
                        buf_[n++] = '"';
                    skip_line();
                    break;
                }
            } else if (c == ':' && !(n >= 2 && buf_[0] == '*' && buf_[1] == '%')) {
                // A colon in a comment line opens no quoted value.
                colon = true;
            }
            // Reached when the buffer is full and one more character has to be stored. A statement
            // of exactly PPD_STATEMENT_MAX characters is kept whole, because its line end leaves
            // the loop before this test.
            if (n == PPD_STATEMENT_MAX) {
                skip_cut(quoted);
                break;
            }
            buf_[n++] = char(c);
            // Copy the plain characters up to the next special one at once.
            const unsigned char* p;
            size_t avail;
            bool cut = false;
            // A run may cross buffer refills: when all available bytes are plain, the loop asks
            // for the next span; a special byte stops it and goes back through the main loop.
            while ((avail = src_.span(&p)) > 0) {
                size_t k = 0;
                while (k < avail && !special[p[k]])
                    k++;
                size_t room = PPD_STATEMENT_MAX - n;
                // Takes what still fits and discards the rest of the statement, so that the next
                // gather starts on a fresh line instead of in the middle of this one.
                if (k > room) {
                    memcpy(buf_ + n, p, room);
                    n += room;
                    src_.skip(room);
                    skip_cut(quoted);
                    cut = true;
                    break;
                }
                memcpy(buf_ + n, p, k);
                n += k;
                src_.skip(k);
                if (k < avail)
                    break;
            }
            // A last statement without a line end, or with an open quote, is still delivered when
            // the input ends.
            if (cut || (c = src_.get()) == EOF)
                break;
        }
        // Removes a line break left at the very end of the text, as when the input stops inside a
        // quoted value right after a line end.
        if (n > 0 && buf_[n - 1] == '\n')
            n--;
        buf_[n] = '\0';
        return n;
    }

    // Splits the statement text into its parts; false when it is skipped.
    bool parse(size_t n, Statement& st) {
        const char* s = buf_;
        // Turns down text that does not start with a star, comments, a lone star and the bare
        // "*End". An End followed by a blank or a colon is caught below, once the keyword has been
        // split off.
        if (s[0] != '*' || s[1] == '%' || s[1] == '\0' || strcmp(s, "*End") == 0)
            return false;
        if (s[1] == '?') {
            // In a query the keyword is everything between "?" and the first colon, with no option
            // or label split off. The value keeps its quotes, which Builder::handle removes.
            const char* colon = strchr(s, ':');
            if (!colon)
                return false;
            std::string_view kw(s + 2, size_t(colon - s - 2));
            ppd_copy(st.keyword, sizeof st.keyword, std::string(kw).c_str());
            const char* v = colon + 1;
            while (is_blank(*v))
                v++;
            st.value = strdup(v);
            if (!st.value) {
                // The flag stays set for the rest of the read. Returning false only skips this
                // statement; read_ppd turns the flag into a failed open at the end.
                no_memory_ = true;
                return false;
            }
            st.mask = MASK_KEYWORD | MASK_QUERY;
            return true;
        }
        // Splits "*PageSize A4/ISO A4: "code"" into keyword PageSize, option A4, text "ISO A4" and
        // value code.
        const char* p = s + 1;
        size_t k = 0;
        while (*p && *p != ':' && !is_space(*p) && k < PPD_NAME_SIZE - 1)
            st.keyword[k++] = *p++;
        st.keyword[k] = '\0';
        if (strcmp(st.keyword, "End") == 0)
            return false;
        st.mask = MASK_KEYWORD;
        if (is_space(*p)) {
            while (is_blank(*p))
                p++;
            size_t o = 0;
            // Blanks inside and at the end of an option are kept, so "*OpenUI *PageSize : PickOne"
            // delivers "*PageSize " and the rule has to trim it.
            while (*p && *p != '\n' && *p != ':' && *p != '/' && o < PPD_NAME_SIZE - 1)
                st.option[o++] = *p++;
            st.option[o] = '\0';
            if (o)
                st.mask |= MASK_OPTION;
            if (*p == '/') {
                // The whole label is read; it is cut only when stored.
                p++;
                size_t t = 0;
                while (p[t] && p[t] != '\n' && p[t] != ':')
                    t++;
                // label_ is as large as buf_, so a label of any length that gather delivers fits.
                memcpy(label_, p, t);
                label_[t] = '\0';
                p += t;
                // Decoding comes before the cut. The other way round, the size limit could split a
                // hex run and leave half of it as text.
                decode_hex(label_);
                ppd_copy(st.text, sizeof st.text, label_);
                st.mask |= MASK_TEXT;
            }
        }
        if (*p == ':') {
            // Repeated colons and white space, line breaks included, are skipped, so a value may
            // begin on a later line.
            while (*p == ':' || is_space(*p))
                p++;
            // Size of the remaining text with its quotes, hence an upper bound for the copy that
            // leaves them out.
            size_t rest = n - size_t(p - s);
            char* v = static_cast<char*>(malloc(rest + 1));
            if (!v) {
                no_memory_ = true;
                return false;
            }
            // Copy the runs between double quotes, which are dropped.
            char* o = v;
            const char* end = s + n;
            // For a Font value such as Standard "(002.0)" Standard ROM this copies three runs and
            // yields Standard (002.0) Standard ROM. A text without quotes is one run up to the
            // end.
            while (p < end) {
                const char* q = static_cast<const char*>(memchr(p, '"', size_t(end - p)));
                size_t run = size_t((q ? q : end) - p);
                memcpy(o, p, run);
                o += run;
                p += run + (q ? 1 : 0);
            }
            *o = '\0';
            st.value = v;
            st.mask |= MASK_VALUE;
        }
        return true;
    }

    // Held by reference: the source must outlive the reader.
    Source& src_;
    int line_ = 0, start_line_ = 0;
    // Set when a value could not be allocated, and not cleared again.
    bool no_memory_ = false;
    // The extra byte is for the terminator of a statement that fills the whole limit.
    char buf_[PPD_STATEMENT_MAX + 1];
    char label_[PPD_STATEMENT_MAX + 1];
};

// ---------------------------------------------------------------------------
// Building the record
// ---------------------------------------------------------------------------

// The keyword rules, found by exact keyword.  The first five store the
// statement's value in a field of the file as it stands: a text taken over,
// a text hex-decoded first, a decimal number, a floating-point number, or a
// flag that is 1 for the value "True".
enum Rule {
    R_TEXT, R_HEX_TEXT, R_INTEGER, R_REAL, R_FLAG,
    R_DEFAULT_COLOR_SPACE, R_COLOR_PROFILE, R_FILTER, R_FONT, R_VARIABLE_PAPER_SIZE,
    R_PARAM_CUSTOM_PAGE_SIZE, R_HW_MARGINS, R_CUSTOM_PAGE_SIZE, R_LANDSCAPE_ORIENTATION, R_EMULATORS,
    R_JOB_PATCH_FILE, R_OPEN_UI, R_JCL_OPEN_UI, R_CLOSE_UI, R_OPEN_GROUP, R_CLOSE_GROUP, R_ORDER,
    R_CONSTRAINT, R_PAPER_DIMENSION, R_IMAGEABLE_AREA, R_GDI_BAND,
};

// One keyword: its rule and, for the field rules, the field's place.
struct KeywordRule {
    const char* keyword;
    Rule rule;
    // Meaningful for the first five rules; the others carry a 0 that must not be read as a place
    // in the file.
    size_t field;  // offset in PpdFile
};

// Nothing checks that the member fits the rule, because Builder::field casts the address. R_TEXT
// and R_HEX_TEXT need a char pointer, R_INTEGER and R_FLAG an int, R_REAL a float. An owned text
// added here also needs its free in ppdClose.
#define FIELD(keyword, member, rule) {keyword, rule, offsetof(PpdFile, member)}
#define RULE(keyword, rule) {keyword, rule, 0}

// Keywords are matched exactly, case included, unlike option keywords. One that is absent here may
// still be an emulator code, a default or a choice of the open option; otherwise handle ignores
// it.
const KeywordRule keyword_rules[] = {
    FIELD("LanguageLevel", language_level, R_INTEGER),
    FIELD("FileVersion", file_version, R_REAL),
    FIELD("LanguageEncoding", language_encoding, R_TEXT),
    FIELD("LanguageVersion", language_version, R_TEXT),
    FIELD("Manufacturer", manufacturer, R_TEXT),
    FIELD("ModelName", model_name, R_TEXT),
    FIELD("NickName", nick_name, R_TEXT),
    FIELD("orvexIdentify", orvex_identify, R_TEXT),
    FIELD("orvexLanguage", orvex_language, R_TEXT),
    FIELD("orvexPriority", orvex_priority, R_INTEGER),
    FIELD("orvexURL", orvex_url, R_TEXT),
    FIELD("Product", product, R_TEXT),
    FIELD("ShortNickName", short_nick_name, R_TEXT),
    FIELD("TTRasterizer", tt_rasterizer, R_TEXT),
    FIELD("JCLBegin", jcl_begin, R_HEX_TEXT),
    FIELD("JCLEnd", jcl_end, R_HEX_TEXT),
    FIELD("JCLToPSInterpreter", jcl_to_ps, R_HEX_TEXT),
    FIELD("AccurateScreensSupport", accurate_screens, R_FLAG),
    FIELD("ColorDevice", color_device, R_FLAG),
    FIELD("ContoneOnly", contone_only, R_FLAG),
    RULE("DefaultColorSpace", R_DEFAULT_COLOR_SPACE),
    FIELD("cupsFlipDuplex", flip_duplex, R_FLAG),
    FIELD("cupsManualCopies", manual_copies, R_FLAG),
    FIELD("cupsModelNumber", model_number, R_INTEGER),
    RULE("cupsColorProfile", R_COLOR_PROFILE),
    RULE("cupsFilter", R_FILTER),
    FIELD("Throughput", throughput, R_INTEGER),
    RULE("Font", R_FONT),
    RULE("VariablePaperSize", R_VARIABLE_PAPER_SIZE),
    FIELD("MaxMediaWidth", custom_max[0], R_REAL),
    FIELD("MaxMediaHeight", custom_max[1], R_REAL),
    RULE("ParamCustomPageSize", R_PARAM_CUSTOM_PAGE_SIZE),
    RULE("HWMargins", R_HW_MARGINS),
    RULE("CustomPageSize", R_CUSTOM_PAGE_SIZE),
    RULE("LandscapeOrientation", R_LANDSCAPE_ORIENTATION),
    RULE("Emulators", R_EMULATORS),
    RULE("JobPatchFile", R_JOB_PATCH_FILE),
    RULE("OpenUI", R_OPEN_UI),
    RULE("JCLOpenUI", R_JCL_OPEN_UI),
    RULE("CloseUI", R_CLOSE_UI),
    RULE("JCLCloseUI", R_CLOSE_UI),
    RULE("OpenGroup", R_OPEN_GROUP),
    RULE("CloseGroup", R_CLOSE_GROUP),
    RULE("OrderDependency", R_ORDER),
    RULE("NonUIOrderDependency", R_ORDER),
    RULE("UIConstraints", R_CONSTRAINT),
    RULE("NonUIConstraints", R_CONSTRAINT),
    RULE("PaperDimension", R_PAPER_DIMENSION),
    RULE("ImageableArea", R_IMAGEABLE_AREA),
    RULE("OrvexGDIBand", R_GDI_BAND),
};

#undef FIELD
#undef RULE

const KeywordRule* find_rule(const char* keyword) {
    // Built on the first call and kept. The keys and pointers refer to the literals and the
    // constant table, which live as long as the program. If a keyword were listed twice, emplace
    // would keep the first entry.
    static const std::unordered_map<std::string_view, const KeywordRule*> rules = [] {
        std::unordered_map<std::string_view, const KeywordRule*> m;
        for (const KeywordRule& r : keyword_rules)
            m.emplace(r.keyword, &r);
        return m;
    }();
    auto it = rules.find(keyword);
    return it == rules.end() ? nullptr : it->second;
}

// The field of a field rule in the file.
template <typename T>
T& field(PpdFile* ppd, const KeywordRule& r) {
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(ppd) + r.field);
}

// Options that land in the "General" group when no group is open.
bool is_general_option(const char* keyword) {
    static const char* const names[] = {"Collate", "Duplex", "InputSlot", "ManualFeed", "MediaType",
                                         "MediaColor", "MediaWeight", "OutputBin", "OutputMode",
                                         "OutputOrder", "PageSize", "PageRegion"};
    // The comparison is exact; with no group open, an option missing from this list goes to
    // "Extra".
    for (const char* n : names)
        if (strcmp(keyword, n) == 0)
            return true;
    return false;
}

// A default or an order that came before its option was opened. The two flags are separate because
// either may come without the other, and open_option must apply just what was given.
struct Pending {
    bool has_default = false;
    char default_choice[PPD_NAME_SIZE] = "";
    bool has_order = false;
    int section = 0;
    float order = 0;
};

// Reader state while one file is read.
class Builder {
public:
    // Borrows the file: read_ppd frees it with ppdClose when handle fails.
    explicit Builder(PpdFile* ppd) : ppd_(ppd) {}

    // Handles one statement; false with status set when the open fails.
    bool handle(Statement& st);

    // Meaningful after handle has returned false.
    PpdStatus status = PPD_STATUS_OK;

private:
    PpdGroup* group(int i) { return i < 0 ? nullptr : ppd_->groups + i; }
    // The open option is remembered by indices, not by pointer, because appending groups or
    // options may move their arrays. The pointer returned here is good until the next such append.
    PpdOption* current_option() {
        return option_group_ < 0 ? nullptr : ppd_->groups[option_group_].options + option_index_;
    }
    void close_option() { option_group_ = option_index_ = -1; }
    // Returning false lets callers write "return fail(...)" or "work || fail(...)".
    bool fail(PpdStatus s) {
        status = s;
        return false;
    }

    int find_group(const char* name, const char* text);
    bool find_option(const char* keyword, int* gi, int* oi);
    PpdOption* option_anywhere(const char* keyword);
    bool open_option(const char* keyword, int target_group, int* gi, int* oi);
    PpdSize* size_record(const char* name, const char* text, const char* keyword, bool* ok);
    PpdSize* keyword_size_record(const char* name, const char* text, const char* keyword);
    bool custom_size(const char* keyword);
    bool add_font(Statement& st);
    bool add_emulators(const char* value);
    bool set_default(const char* option_keyword, const char* choice);
    bool set_order(Statement& st);
    bool add_constraint(const char* value);
    bool add_choice(Statement& st);
    bool rule(const KeywordRule& r, Statement& st);

    PpdFile* ppd_;
    // These indices stay right while statements are read, since groups and options are appended
    // and not reordered. sort_file reorders them once the builder's work is done.
    int group_ = -1;  // current group
    int option_group_ = -1, option_index_ = -1;  // current option
    // Size names are matched with their case here, while the pairs in the next map ignore it.
    std::unordered_map<std::string, int> size_index_;       // exact name -> sizes index
    std::unordered_map<std::string, int> keyword_size_index_;  // lower name '\0' lower keyword
    std::unordered_map<std::string, Pending> pending_;      // lower option keyword
    // Lower-case option keyword (without trailing blanks) -> its group and
    // index, so that finding an option does not walk every option read.
    std::unordered_map<std::string, std::pair<int, int>> option_at_;
    std::unordered_map<std::string, int> group_at_;  // group name -> index
};

// The group with that name, created with the given label when missing.
int Builder::find_group(const char* name, const char* text) {
    // A group that exists keeps its label; R_OPEN_GROUP sets a new one itself. The result is -1
    // only when memory runs out.
    auto it = group_at_.find(name);
    if (it != group_at_.end())
        return it->second;
    PpdGroup* g = append(ppd_->groups, ppd_->num_groups);
    if (!g)
        return -1;
    ppd_copy(g->name, sizeof g->name, name);
    ppd_copy(g->text, sizeof g->text, text);
    if (strcmp(g->name, name) == 0)  // a name cut to the field matches no later one
        group_at_.emplace(name, ppd_->num_groups - 1);
    return ppd_->num_groups - 1;
}

// Finds an option anywhere by keyword (any case).
bool Builder::find_option(const char* keyword, int* gi, int* oi) {
    // On a miss gi and oi are left unset, so callers must test the result before using them.
    auto it = option_at_.find(lower_key(keyword));
    if (it == option_at_.end())
        return false;
    *gi = it->second.first;
    *oi = it->second.second;
    return true;
}

// Null when no such option has been read. The pointer does not survive an append to the same
// group's options.
PpdOption* Builder::option_anywhere(const char* keyword) {
    int g, o;
    return find_option(keyword, &g, &o) ? ppd_->groups[g].options + o : nullptr;
}

// Finds the option anywhere in the file or appends it to the target group,
// so one keyword never makes two options; applies defaults and orders that
// came before it.
bool Builder::open_option(const char* keyword, int target_group, int* gi, int* oi) {
    // An option opened a second time stays in its first group, whatever target the caller gives,
    // and new choices are added to the ones it has.
    if (find_option(keyword, gi, oi))
        return true;
    if (target_group < 0)
        return false;
    PpdGroup* g = group(target_group);
    PpdOption* o = append(g->options, g->num_options);
    if (!o)
        return false;
    ppd_copy(o->keyword, sizeof o->keyword, keyword);
    o->ui = PPD_UI_PICK_ONE;
    // The key comes from the stored keyword, which may have been cut to the field size and may
    // keep blanks at its end; these are removed so that defaults and orders written without them
    // find the option.
    std::string_view stored = o->keyword;
    while (!stored.empty() && is_blank(stored.back()))
        stored.remove_suffix(1);
    option_at_.emplace(lower_key(stored), std::pair(target_group, g->num_options - 1));
    // For example "*DefaultPageSize: A4" ahead of "*OpenUI *PageSize" left an entry under
    // "pagesize", and its A4 becomes the default choice here.
    auto it = pending_.find(lower_key(keyword));
    if (it != pending_.end()) {
        if (it->second.has_default)
            memcpy(o->default_choice, it->second.default_choice, sizeof o->default_choice);
        if (it->second.has_order) {
            o->section = it->second.section;
            o->order = it->second.order;
        }
        // The entry has served its purpose; later defaults and orders find the option itself.
        pending_.erase(it);
    }
    *gi = target_group;
    *oi = g->num_options - 1;
    return true;
}

// Names a size record: its name, its label (the name when there is no
// text) and the keyword of the statement that made it.
void name_size(PpdSize* s, const char* name, const char* text, const char* keyword) {
    ppd_copy(s->name, sizeof s->name, name);
    ppd_copy(s->text, sizeof s->text, text && *text ? text : name);
    ppd_copy(s->keyword, sizeof s->keyword, keyword);
}

// The sizes record of that name, appended when missing.
PpdSize* Builder::size_record(const char* name, const char* text, const char* keyword, bool* created) {
    // An existing record keeps the label and keyword of the statement that made it, and the
    // dimensions it has gathered so far. The created flag is set only when a record is returned.
    auto it = size_index_.find(name);
    if (it != size_index_.end()) {
        *created = false;
        return ppd_->sizes + it->second;
    }
    PpdSize* s = append(ppd_->sizes, ppd_->num_sizes);
    if (!s)
        return nullptr;
    name_size(s, name, text, keyword);
    size_index_.emplace(name, ppd_->num_sizes - 1);
    *created = true;
    return s;
}

// The keyword_sizes record of the pair (name, keyword), started afresh.
PpdSize* Builder::keyword_size_record(const char* name, const char* text, const char* keyword) {
    std::string key = lower_key(name);
    // The zero byte keeps the two parts apart: without it the pairs "ab","c" and "a","bc" would
    // share one key.
    key += '\0';
    key += lower_key(keyword);
    PpdSize* s;
    auto it = keyword_size_index_.find(key);
    if (it != keyword_size_index_.end()) {
        s = ppd_->keyword_sizes + it->second;
        // A repeated statement starts from zero, so no number of the earlier one survives. The
        // record holds its texts in place and owns nothing that would have to be freed.
        memset(static_cast<void*>(s), 0, sizeof *s);
    } else {
        s = append(ppd_->keyword_sizes, ppd_->num_keyword_sizes);
        if (!s)
            return nullptr;
        keyword_size_index_.emplace(std::move(key), ppd_->num_keyword_sizes - 1);
    }
    name_size(s, name, text, keyword);
    return s;
}

// Allows custom page sizes: the size "Custom" and the PageSize choice "Custom".
bool Builder::custom_size(const char* keyword) {
    // This flag also keeps the work from being done twice: handle and R_CUSTOM_PAGE_SIZE both test
    // it, so the "Custom" choice is not added again.
    ppd_->variable_paper_size = 1;
    bool created;
    if (!size_record("Custom", "Custom", keyword, &created) ||
        !keyword_size_record("Custom", "Custom", keyword))
        return false;
    int gi, oi;
    // The statement may come before PageSize is opened. The option is then made here in "General",
    // and the later OpenUI finds it instead of making another.
    if (!find_option("PageSize", &gi, &oi)) {
        int g = find_group("General", ovk_tr("General"));
        if (g < 0 || !open_option("PageSize", g, &gi, &oi))
            return false;
        ppd_copy(ppd_->groups[gi].options[oi].text, PPD_TEXT_SIZE, ovk_tr("Media Size"));
    }
    PpdOption* o = ppd_->groups[gi].options + oi;
    // The choice starts without code; a CustomPageSize statement supplies it later.
    PpdChoice* c = append(o->choices, o->num_choices);
    if (!c)
        return false;
    ppd_copy(c->choice, sizeof c->choice, "Custom");
    ppd_copy(c->text, sizeof c->text, ovk_tr("Custom Size"));
    return true;
}

// Font statement: the name and the fields encoding, version, charset and
// ROM/Disk. A version in parentheses may hold blanks ("(Version 2.0)").
bool Builder::add_font(Statement& st) {
    // True covers a statement that is ignored because a part is missing; false means that memory
    // ran out, which is how the R_FONT rule reads it.
    if (!(st.mask & MASK_OPTION))
        return true;
    for (char* p = st.value; *p; p++)
        if (*p == '\t')
            *p = ' ';
    // These are views into st.value, so they must be copied before the statement is cleared.
    std::string_view words[4];
    const char* p = st.value;
    for (int i = 0; i < 4; i++) {
        while (*p == ' ')
            p++;
        if (!*p)
            return true;
        const char* b = p;
        // Standard (Version 2.0) Standard ROM gives four words with "(Version 2.0)" as the second.
        // If the parenthesis is not closed, the version takes all the rest, the third word is
        // missing and the statement is ignored.
        if (i == 1 && *p == '(') {
            const char* close = strchr(p, ')');
            p = close ? close + 1 : p + strlen(p);
        }
        while (*p && *p != ' ')
            p++;
        words[i] = std::string_view(b, size_t(p - b));
    }
    int on_disk;
    // A prefix is enough, so characters after ROM or Disk do not matter.
    if (words[3].substr(0, 3) == "ROM")
        on_disk = 0;
    else if (words[3].substr(0, 4) == "Disk")
        on_disk = 1;
    else
        return true;
    char* name = strdup(st.option);
    // fonts and font_records run in parallel under one count. Room is made in both before the
    // count goes up, so a failure on the second leaves the two arrays in step.
    if (!name || !reserve(ppd_->fonts, ppd_->num_fonts) || !reserve(ppd_->font_records, ppd_->num_fonts)) {
        free(name);
        return false;
    }
    PpdFont* f = ppd_->font_records + ppd_->num_fonts;
    memset(f, 0, sizeof *f);
    ppd_copy(f->encoding, sizeof f->encoding, std::string(words[0]).c_str());
    ppd_copy(f->version, sizeof f->version, std::string(words[1]).c_str());
    ppd_copy(f->charset, sizeof f->charset, std::string(words[2]).c_str());
    f->on_disk = on_disk;
    ppd_->fonts[ppd_->num_fonts++] = name;
    return true;
}

// Emulators statement: a new list of names split at runs of spaces.
bool Builder::add_emulators(const char* value) {
    // A second Emulators statement replaces the first, along with any start and stop codes already
    // stored for it.
    free_emulators(ppd_);
    const char* p = value;
    for (;;) {
        const char* b = p;
        while (*p && *p != ' ')
            p++;
        // The append comes before the test for the end, so an empty value yields one entry with an
        // empty name.
        PpdEmulator* e = append(ppd_->emulators, ppd_->num_emulators);
        if (!e)
            return false;
        ppd_copy(e->name, sizeof e->name, std::string(b, size_t(p - b)).c_str());
        if (!*p)
            return true;
        while (*p == ' ')
            p++;
    }
}

// Default statement: the open option when it is the one named, else the
// named option wherever it is, else remembered for its OpenUI.
bool Builder::set_default(const char* option_keyword, const char* value) {
    if (!*option_keyword)
        return true;
    char choice[PPD_NAME_SIZE];
    std::string_view v(value);
    // Cuts off a label: "Letter/US Letter" leaves "Letter". Without a slash find returns npos and
    // the whole value is kept.
    v = v.substr(0, v.find('/'));
    // Blanks after the value are no part of the choice name.
    while (!v.empty() && is_space(v.back()))
        v.remove_suffix(1);
    ppd_copy(choice, sizeof choice, std::string(v).c_str());
    PpdOption* o = current_option();
    // The open option is tried first, which saves the map lookup in the usual case of a default
    // written between OpenUI and CloseUI.
    if (!o || !keyword_is(o->keyword, option_keyword))
        o = option_anywhere(option_keyword);
    if (o) {
        memcpy(o->default_choice, choice, sizeof choice);
        return true;
    }
    // A later default for the same keyword overwrites this one, while an order already remembered
    // stays. If the option is never opened, the entry goes away with the builder.
    Pending& p = pending_[lower_key(option_keyword)];
    p.has_default = true;
    memcpy(p.default_choice, choice, sizeof choice);
    return true;
}

// Order statement: number, section word, option keyword.
bool Builder::set_order(Statement& st) {
    float order;
    char section_word[PPD_NAME_SIZE], keyword[PPD_NAME_SIZE];
    // "10 AnySetup *PageSize" gives order 10, the section for any place and the keyword PageSize.
    // A missing part fails the whole open, not just this statement.
    const char* p = ppd_scan_float(st.value, &order);
    if (!p || !(p = scan_word(p, section_word, sizeof section_word)) || !scan_word(p, keyword, sizeof keyword))
        return fail(PPD_STATUS_BAD_ORDER);
    // Stays in force for AnySetup and for words that match none of the names below.
    int section = PPD_SECTION_ANY;
    if (strcmp(section_word, "ExitServer") == 0)
        section = PPD_SECTION_EXIT;
    else if (strcmp(section_word, "Prolog") == 0)
        section = PPD_SECTION_PROLOG;
    else if (strcmp(section_word, "DocumentSetup") == 0)
        section = PPD_SECTION_DOCUMENT;
    else if (strcmp(section_word, "PageSetup") == 0)
        section = PPD_SECTION_PAGE;
    else if (strcmp(section_word, "JCLSetup") == 0)
        section = PPD_SECTION_JCL;
    const char* name = without_star(keyword);
    PpdOption* o = current_option();
    if (!o || !keyword_is(o->keyword, name))
        o = option_anywhere(name);
    if (o) {
        o->section = section;
        // A keyword of just "*" names nothing and is dropped without an error.
        o->order = order;
    } else if (*name) {
        Pending& pend = pending_[lower_key(name)];
        pend.has_order = true;
        pend.section = section;
        pend.order = order;
    }
    return true;
}

// Constraint statement of up to four words.
bool Builder::add_constraint(const char* value) {
    // The record is added before the words are counted, so a value without words leaves an empty
    // record in the list.
    PpdConstraint* c = append(ppd_->constraints, ppd_->num_constraints);
    if (!c)
        return fail(PPD_STATUS_NO_MEMORY);
    char w[4][PPD_NAME_SIZE];
    int n = 0;
    // n ends as the number of words found; anything after the fourth is ignored.
    for (const char* p = value; n < 4 && (p = scan_word(p, w[n], sizeof w[n])); n++) {
    }
    switch (n) {
        case 0:
            break;
        case 1:
            return fail(PPD_STATUS_BAD_CONSTRAINT);
        case 2:
            // Two words name two options without choices. The empty choices mean any choice when
            // ppd_build_index resolves the constraint.
            ppd_copy(c->option1, sizeof c->option1, without_star(w[0]));
            ppd_copy(c->option2, sizeof c->option2, without_star(w[1]));
            break;
        case 3:
            ppd_copy(c->option1, sizeof c->option1, without_star(w[0]));
            // With three words the star tells which side has the choice. "*Duplex *MediaType
            // Glossy" puts Glossy on the second option, "*Duplex True *MediaType" puts True on the
            // first.
            if (w[1][0] == '*') {
                ppd_copy(c->option2, sizeof c->option2, w[1] + 1);
                ppd_copy(c->choice2, sizeof c->choice2, w[2]);
            } else {
                ppd_copy(c->choice1, sizeof c->choice1, w[1]);
                ppd_copy(c->option2, sizeof c->option2, without_star(w[2]));
            }
            break;
        default:
            ppd_copy(c->option1, sizeof c->option1, without_star(w[0]));
            ppd_copy(c->choice1, sizeof c->choice1, w[1]);
            ppd_copy(c->option2, sizeof c->option2, without_star(w[2]));
            ppd_copy(c->choice2, sizeof c->choice2, w[3]);
            break;
    }
    return true;
}

// A choice statement of the open option.
bool Builder::add_choice(Statement& st) {
    // Not null here: handle calls this only after checking that the statement belongs to the open
    // option.
    PpdOption* o = current_option();
    replace_c1(st.text);
    // A PageSize choice also makes a paper size, so a size exists even if no PaperDimension
    // follows. One that does follow fills in the same sizes record.
    if (strcmp(st.keyword, "PageSize") == 0) {
        bool created;
        if (!size_record(st.option, st.text, "PageSize", &created) ||
            !keyword_size_record(st.option, st.text, "PageSize"))
            return fail(PPD_STATUS_NO_MEMORY);
    }
    PpdChoice* c = append(o->choices, o->num_choices);
    if (!c)
        return fail(PPD_STATUS_NO_MEMORY);
    ppd_copy(c->choice, sizeof c->choice, st.option);
    // Without a label, True and False are shown as Yes and No, and any other choice by its own
    // name.
    if (st.text[0])
        ppd_copy(c->text, sizeof c->text, st.text);
    else if (strcmp(st.option, "True") == 0)
        ppd_copy(c->text, sizeof c->text, "Yes");
    else if (strcmp(st.option, "False") == 0)
        ppd_copy(c->text, sizeof c->text, "No");
    else
        ppd_copy(c->text, sizeof c->text, st.option);
    // JCL code writes control bytes as hex runs, which have to become real bytes. Code of other
    // sections keeps its angle brackets, which have a meaning of their own in PostScript. The
    // section must be known by now, as R_JCL_OPEN_UI sees to.
    if (o->section == PPD_SECTION_JCL)
        decode_hex(st.value);
    // The choice takes over the text, and free_group releases it.
    c->code = st.value;
    st.value = nullptr;
    return true;
}

bool Builder::rule(const KeywordRule& r, Statement& st) {
    // A reference, so that nulling v also ends the statement's ownership. It is not null here,
    // because handle calls rule only for statements with a value.
    char*& v = st.value;
    switch (r.rule) {
        case R_TEXT: take(field<char*>(ppd_, r), v); return true;
        case R_HEX_TEXT: decode_hex(v); take(field<char*>(ppd_, r), v); return true;
        case R_INTEGER: field<int>(ppd_, r) = scan_int(v); return true;
        case R_REAL: field<float>(ppd_, r) = float_value(v); return true;
        case R_FLAG: field<int>(ppd_, r) = strcmp(v, "True") == 0; return true;
        case R_DEFAULT_COLOR_SPACE:
            ppd_->color_space = strcmp(v, "CMY") == 0    ? PPD_COLOR_CMY
                                : strcmp(v, "CMYK") == 0 ? PPD_COLOR_CMYK
                                : strcmp(v, "RGB") == 0  ? PPD_COLOR_RGB
                                : strcmp(v, "RGBK") == 0 ? PPD_COLOR_RGBK
                                : strcmp(v, "N") == 0    ? PPD_COLOR_N
                                                         : PPD_COLOR_GRAY;
            return true;
        case R_COLOR_PROFILE: {
            PpdProfile* pr = append(ppd_->profiles, ppd_->num_profiles);
            if (!pr)
                return fail(PPD_STATUS_NO_MEMORY);
            ppd_copy(pr->resolution_name, sizeof pr->resolution_name, st.option);
            ppd_copy(pr->media_type, sizeof pr->media_type, st.text);
            // Density, gamma and then the matrix. Numbers missing from the statement count as 0.
            float n[11] = {};
            scan_floats(v, n, 11);
            pr->density = n[0];
            pr->gamma = n[1];
            memcpy(pr->matrix, n + 2, sizeof pr->matrix);
            return true;
        }
        case R_FILTER: {
            // reserve is used instead of append because the element is a pointer that is set at
            // once to the value taken over.
            if (!reserve(ppd_->filters, ppd_->num_filters))
                return fail(PPD_STATUS_NO_MEMORY);
            ppd_->filters[ppd_->num_filters++] = v;
            v = nullptr;
            return true;
        }
        case R_FONT: return add_font(st) || fail(PPD_STATUS_NO_MEMORY);
        case R_VARIABLE_PAPER_SIZE:
            if (!custom_size(st.keyword))
                return fail(PPD_STATUS_NO_MEMORY);
            close_option();
            return true;
        case R_PARAM_CUSTOM_PAGE_SIZE: {
            // Other parameters of the custom size are ignored; index 0 is the width and 1 the
            // length in custom_min and custom_max.
            int i = strcmp(st.option, "Width") == 0 ? 0 : strcmp(st.option, "Height") == 0 ? 1 : -1;
            if (i < 0)
                return true;
            char w[PPD_NAME_SIZE];
            // Skips the order number and the type word: in "1 points 36 612" for Width the two
            // numbers left make the minimum 36 and the maximum 612. Unless both can be read, the
            // old limits stay.
            const char* p = scan_word(v, w, sizeof w);
            if (p)
                p = scan_word(p, w, sizeof w);
            float n[2];
            if (p && scan_floats(p, n, 2) == 2) {
                ppd_->custom_min[i] = n[0];
                ppd_->custom_max[i] = n[1];
            }
            return true;
        }
        // With fewer than four numbers the remaining margins keep their values.
        case R_HW_MARGINS: scan_floats(v, ppd_->custom_margins, 4); return true;
        case R_CUSTOM_PAGE_SIZE: {
            // The statement may stand alone or come before VariablePaperSize, so the Custom size
            // and choice are made here when they do not exist yet.
            if (!ppd_->variable_paper_size && !custom_size(st.keyword))
                return fail(PPD_STATUS_NO_MEMORY);
            PpdChoice* c = ppdFindChoice(option_anywhere("PageSize"), "Custom");
            if (!c)
                return fail(PPD_STATUS_BAD_CUSTOM_SIZE);
            take(c->code, v);
            close_option();
            return true;
        }
        // Everything except Minus90 counts as 90, which is also the value read_ppd starts with.
        case R_LANDSCAPE_ORIENTATION: ppd_->landscape_orientation = strcmp(v, "Minus90") == 0 ? -90 : 90; return true;
        case R_EMULATORS: return add_emulators(v) || fail(PPD_STATUS_NO_MEMORY);
        case R_JOB_PATCH_FILE: {
            // Several patches are joined in file order into one text. realloc leaves the old text
            // in place on failure, and on the first patch it gets null and works like malloc.
            size_t old = ppd_->job_patches ? strlen(ppd_->job_patches) : 0;
            char* p = static_cast<char*>(realloc(ppd_->job_patches, old + strlen(v) + 1));
            if (!p)
                return fail(PPD_STATUS_NO_MEMORY);
            strcpy(p + old, v);
            ppd_->job_patches = p;
            return true;
        }
        case R_OPEN_UI: {
            char keyword[PPD_NAME_SIZE];
            ppd_copy(keyword, sizeof keyword, without_star(st.option));
            // parse keeps blanks at the end of an option; left in place they would make the exact
            // comparisons with names such as PageSize fail.
            for (size_t n = strlen(keyword); n > 0 && is_space(keyword[n - 1]); n--)
                keyword[n - 1] = '\0';
            // An option goes to the open group; only without one do the two fallback groups come
            // into play, each made on first use.
            int target = group_;
            if (target < 0)
                target = is_general_option(keyword) ? find_group("General", ovk_tr("General"))
                                                     : find_group("Extra", ovk_tr("Extra"));
            int gi, oi;
            if (target < 0 || !open_option(keyword, target, &gi, &oi))
                return fail(PPD_STATUS_NO_MEMORY);
            // Taken after open_option, since an append there may have moved the arrays.
            PpdOption* o = ppd_->groups[gi].options + oi;
            // Type and label are set for a reopened option too, so the last OpenUI decides them.
            o->ui = ui_type(v);
            replace_c1(st.text);
            const char* label = st.text;
            if (!*label) {
                label = strcmp(keyword, "PageSize") == 0     ? ovk_tr("Media Size")
                        : strcmp(keyword, "MediaType") == 0  ? ovk_tr("Media Type")
                        : strcmp(keyword, "InputSlot") == 0  ? ovk_tr("Media Source")
                        : strcmp(keyword, "ColorModel") == 0 ? ovk_tr("Output Mode")
                        : strcmp(keyword, "Resolution") == 0 ? ovk_tr("Resolution")
                                                             : keyword;
            }
            ppd_copy(o->text, sizeof o->text, label);
            option_group_ = gi;
            option_index_ = oi;
            return true;
        }
        case R_JCL_OPEN_UI: {
            // JCL options are collected in their own group, whichever group is open.
            int target = find_group("JCL", "JCL");
            int gi, oi;
            if (target < 0 || !open_option(without_star(st.option), target, &gi, &oi))
                return fail(PPD_STATUS_NO_MEMORY);
            PpdOption* o = ppd_->groups[gi].options + oi;
            o->ui = ui_type(v);
            ppd_copy(o->text, sizeof o->text, st.text);
            // Makes add_choice decode the hex runs in the codes that follow.
            o->section = PPD_SECTION_JCL;
            // Ends any open group, so a following OpenGroup is not taken for a nested one.
            group_ = -1;
            option_group_ = gi;
            option_index_ = oi;
            return true;
        }
        case R_CLOSE_UI: close_option(); return true;
        case R_OPEN_GROUP: {
            // Groups do not nest here: opening one before the last is closed fails the open.
            if (group_ >= 0)
                return fail(PPD_STATUS_NESTED_GROUP);
            std::string_view value(v);
            size_t slash = value.find('/');
            std::string name(value.substr(0, slash));
            // "Install/Installed Options" gives the name Install and the label behind the slash.
            // Without a slash the same text serves as both.
            std::string label(slash == std::string_view::npos ? value : value.substr(slash + 1));
            decode_hex(label.data());
            // decode_hex may shorten the text in place, and the string must then be told its new
            // length.
            label.resize(strlen(label.c_str()));
            replace_c1(label.data());
            // The name is cut to the field size before the lookup, so a long name used twice leads
            // to the same group.
            char key[PPD_NAME_SIZE];
            ppd_copy(key, sizeof key, name.c_str());
            int g = find_group(key, label.c_str());
            if (g < 0)
                return fail(PPD_STATUS_NO_MEMORY);
            // Needed when the group existed already, since find_group applies the label only to a
            // new one.
            ppd_copy(ppd_->groups[g].text, PPD_TEXT_SIZE, label.c_str());
            group_ = g;
            return true;
        }
        case R_CLOSE_GROUP: group_ = -1; return true;
        case R_ORDER: return set_order(st);
        case R_CONSTRAINT: return add_constraint(v);
        case R_PAPER_DIMENSION:
        case R_IMAGEABLE_AREA: {
            bool created;
            // sizes has one record per name, which both statements fill. keyword_sizes has a
            // record per name and keyword, so dimension and area are kept apart there. s stays
            // valid while k is made because the two live in different arrays.
            PpdSize* s = size_record(st.option, st.text, st.keyword, &created);
            PpdSize* k = s ? keyword_size_record(st.option, st.text, st.keyword) : nullptr;
            if (!k)
                return fail(PPD_STATUS_NO_MEMORY);
            if (r.rule == R_PAPER_DIMENSION) {
                // "595 842" sets width 595 and length 842 in both records; with a single number
                // the length stays as it was.
                float n[2];
                int got = scan_floats(v, n, 2);
                if (got > 0)
                    k->width = s->width = n[0];
                if (got > 1)
                    k->length = s->length = n[1];
            } else {
                float n[4];
                int got = scan_floats(v, n, 4);
                // The statement lists left, bottom, right, top: "18 36 577 806" sets them to those
                // values in that order.
                float* fields[4] = {&s->left, &s->bottom, &s->right, &s->top};
                float* kfields[4] = {&k->left, &k->bottom, &k->right, &k->top};
                for (int i = 0; i < got; i++)
                    *kfields[i] = *fields[i] = n[i];
            }
            return true;
        }
        case R_GDI_BAND: {
            // Applies only to a size already known, so the statement has to follow the one that
            // made the size; otherwise it is ignored. Negative numbers become 0.
            auto it = size_index_.find(st.option);
            if (it != size_index_.end())
                ppd_->sizes[it->second].gdi_band = std::max(0, scan_int(v));
            return true;
        }
    }
    return true;
}

bool Builder::handle(Statement& st) {
    // Comes first because a query has no MASK_VALUE and would fail the test for a missing value
    // below.
    if (st.mask & MASK_QUERY) {
        PpdQuery* q = append(ppd_->queries, ppd_->num_queries);
        if (!q)
            return fail(PPD_STATUS_NO_MEMORY);
        ppd_copy(q->keyword, sizeof q->keyword, st.keyword);
        char* v = st.value;
        size_t n = strlen(v);
        if (v[0] == '"') {
            // Moves the text down instead of advancing the pointer, which must stay the one malloc
            // returned so that ppdClose can free it. The n bytes are the n - 1 characters after
            // the quote and the terminator.
            memmove(v, v + 1, n);
            n--;
        }
        // Line breaks go first so that a closing quote in front of them becomes the last character
        // and is removed next.
        while (n > 0 && v[n - 1] == '\n')
            v[--n] = '\0';
        if (n > 0 && v[n - 1] == '"')
            v[--n] = '\0';
        q->code = v;
        st.value = nullptr;
        return true;
    }
    const char* kw = st.keyword;
    // Only the close statements and the defaults may come without a value. Past this point every
    // other statement has one, and the code below uses st.value on that ground.
    if (!(st.mask & MASK_VALUE)) {
        if (strcmp(kw, "CloseUI") && strcmp(kw, "JCLCloseUI") && strcmp(kw, "CloseGroup") &&
            strcmp(kw, "CloseSubGroup") && strncmp(kw, "Default", 7))
            return fail(PPD_STATUS_MISSING_VALUE);
    }
    const KeywordRule* r = find_rule(kw);
    // A value other than True, or a repetition after custom sizes are allowed, drops the rule, and
    // the statement is then treated like one without a rule.
    if (r && r->rule == R_VARIABLE_PAPER_SIZE && (strcmp(st.value, "True") || ppd_->variable_paper_size))
        r = nullptr;
    if (r && r->rule == R_CUSTOM_PAGE_SIZE && strcmp(st.option, "True"))
        r = nullptr;
    if (r && (st.mask & MASK_VALUE))
        return rule(*r, st);
    if (r)
        return true;  // a close statement without a value
    // The third letter tells the two apart, "a" in Start and "o" in Stop; 14 and 13 are the prefix
    // lengths. The name must already be in the list, so the codes have to follow the Emulators
    // statement; unknown names are ignored.
    if (strncmp(kw, "StartEmulator_", 14) == 0 || strncmp(kw, "StopEmulator_", 13) == 0) {
        bool start = kw[2] == 'a';
        const char* name = kw + (start ? 14 : 13);
        for (int i = 0; i < ppd_->num_emulators; i++)
            if (strcmp(ppd_->emulators[i].name, name) == 0) {
                decode_hex(st.value);
                take(start ? ppd_->emulators[i].start : ppd_->emulators[i].stop, st.value);
                break;
            }
        return true;
    }
    // Comes after the table lookup, so DefaultColorSpace has gone to its own rule and is not taken
    // for an option's default.
    if (strncmp(kw, "Default", 7) == 0) {
        if (st.mask & MASK_VALUE)
            return set_default(kw + 7, st.value);
        return true;
    }
    PpdOption* o = current_option();
    // A statement counts as a choice only between OpenUI and CloseUI of the option it names.
    // Unknown keywords and choices outside end up here and are ignored.
    if (o && (st.mask & MASK_OPTION) && (st.mask & MASK_VALUE) && keyword_is(o->keyword, kw))
        return add_choice(st);
    return true;
}

// Sorts groups, options and choices by label and links choices to options.
void sort_file(PpdFile* ppd) {
    // The sorts are stable, so entries with equal labels keep the order of the file.
    auto by_text = [](const auto& a, const auto& b) { return natural_compare(a.text, b.text) < 0; };
    std::stable_sort(ppd->groups, ppd->groups + ppd->num_groups, by_text);
    for (int g = 0; g < ppd->num_groups; g++) {
        PpdGroup& grp = ppd->groups[g];
        std::stable_sort(grp.options, grp.options + grp.num_options, by_text);
        for (int o = 0; o < grp.num_options; o++) {
            PpdOption& opt = grp.options[o];
            std::stable_sort(opt.choices, opt.choices + opt.num_choices, by_text);
            // The links are set after the options have been sorted: sorting moves them within
            // their array, and a parent pointer taken earlier could point to another option.
            // Moving the groups does no harm, as their option arrays stay where they are.
            for (int c = 0; c < opt.num_choices; c++)
                opt.choices[c].parent = &opt;
        }
    }
}

void free_group(PpdGroup* g) {
    // Releases what the group owns, subgroups included, but not g itself, which is an element of
    // its owner's array.
    for (int o = 0; o < g->num_options; o++) {
        PpdOption& opt = g->options[o];
        for (int c = 0; c < opt.num_choices; c++)
            free(opt.choices[c].code);
        free(opt.choices);
    }
    free(g->options);
    for (int s = 0; s < g->num_subgroups; s++)
        free_group(g->subgroups + s);
    free(g->subgroups);
}

// Reads a whole PPD from a byte source.
PpdFile* read_ppd(Source& src) {
    // On the heap, since the reader contains two buffers of the full statement size.
    auto reader = std::make_unique<StatementReader>(src);
    Statement st;
    last_line = 0;
    if (!reader->next(st)) {
        // No statement at all may mean a read error, lack of memory or just an input without PPD
        // text; the first two are checked before the file is called no PPD.
        last_status = reader->failed() ? PPD_STATUS_READ_ERROR
                      : reader->out_of_memory() ? PPD_STATUS_NO_MEMORY
                                                : PPD_STATUS_NOT_PPD;
        return nullptr;
    }
    // The first statement must be "*PPD-Adobe" with a value starting with 4, such as "4.3". parse
    // has already dropped the quotes, and an empty value fails the test at its terminator.
    if ((st.mask & MASK_QUERY) || strcmp(st.keyword, "PPD-Adobe") || !(st.mask & MASK_VALUE) ||
        st.value[0] != '4') {
        last_status = PPD_STATUS_NOT_PPD;
        last_line = st.line;
        return nullptr;
    }
    // Zeroed, so that ppdClose can be called at any stage of a partly filled file.
    PpdFile* ppd = static_cast<PpdFile*>(calloc(1, sizeof(PpdFile)));
    if (!ppd) {
        last_status = PPD_STATUS_NO_MEMORY;
        return nullptr;
    }
    // Values for files that do not state these; every other field starts as zero or null.
    ppd->language_level = 1;
    ppd->landscape_orientation = 90;
    ppd->color_space = PPD_COLOR_GRAY;
    Builder builder(ppd);
    while (reader->next(st)) {
        if (!builder.handle(st)) {
            last_status = builder.status;
            last_line = st.line;
            ppdClose(ppd);
            return nullptr;
        }
    }
    // The loop ends in the same way on a read error as at the end of the input. Without this check
    // a file cut short, or one that lost a statement to lack of memory, would pass as complete.
    if (reader->failed() || reader->out_of_memory()) {
        last_status = reader->failed() ? PPD_STATUS_READ_ERROR : PPD_STATUS_NO_MEMORY;
        ppdClose(ppd);
        return nullptr;
    }
    // Has to precede the index, which stores pointers to options and choices that sorting would
    // move.
    sort_file(ppd);
    if (!ppd_build_index(ppd)) {
        last_status = PPD_STATUS_NO_MEMORY;
        ppdClose(ppd);
        return nullptr;
    }
    last_status = PPD_STATUS_OK;
    return ppd;
}

// An open without input: the status says so.
PpdFile* no_input() {
    last_status = PPD_STATUS_NO_INPUT;
    last_line = 0;
    return nullptr;
}

// Runs the reader, turning an exhausted heap into a failed open.
PpdFile* read_guarded(Source& src) {
    // Allocations made with malloc report failure by null, while the maps and strings of the
    // builder throw; this turns the second kind into the same status.
    try {
        return read_ppd(src);
    } catch (const std::bad_alloc&) {
        last_status = PPD_STATUS_NO_MEMORY;
        return nullptr;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers
// ---------------------------------------------------------------------------

int ppd_strcasecmp(const char* a, const char* b) {
    for (;; a++, b++) {
        // The casts keep bytes above 127 positive, so the sign of the result does not depend on
        // whether char is signed.
        int ca = lower(static_cast<unsigned char>(*a)), cb = lower(static_cast<unsigned char>(*b));
        // Stops at the first difference or at the common end, where ca - cb is 0.
        if (ca != cb || !ca)
            return ca - cb;
    }
}

int ppd_strncasecmp(const char* a, const char* b, size_t n) {
    // With n of 0 the texts count as equal; a terminator inside the first n characters ends the
    // comparison early.
    for (; n > 0; n--, a++, b++) {
        int ca = lower(static_cast<unsigned char>(*a)), cb = lower(static_cast<unsigned char>(*b));
        if (ca != cb || !ca)
            return ca - cb;
    }
    return 0;
}

const char* ppd_scan_float(const char* s, float* out) {
    while (is_space(*s))
        s++;
    const char* b = s;
    // from_chars takes no plus sign, so it is stepped over here. In "+-5" it is left in place,
    // which makes the number invalid instead of reading -5.
    if (*b == '+' && b[1] != '-')
        b++;
    float v = 0;
    // from_chars ignores the locale, so the point is the decimal sign wherever the program runs.
    // At most 512 characters are examined, which spares measuring a long rest of text for every
    // number.
    auto [end, ec] = std::from_chars(b, b + strnlen(b, 512), v, std::chars_format::general);
    // A number outside the range of float is refused as well. In each failing case out is
    // untouched.
    if (ec != std::errc() || end == b)
        return nullptr;
    *out = v;
    return end;
}

void ppd_copy(char* dst, size_t size, const char* src) {
    // size must be at least 1. The text is examined no further than size characters, and src must
    // not overlap dst because of the memcpy below.
    size_t n = strnlen(src, size);
    if (n >= size) {
        n = size - 1;
        // Back off to the start of a UTF-8 character cut in two.
        size_t k = n;
        // For "abcé" and size 5, n is 4 and falls on the second byte of é. k steps back to its
        // first byte at 3, and the copy becomes "abc". Text whose bytes do not form such a
        // sequence is cut at the plain limit.
        while (k > 0 && (static_cast<unsigned char>(src[k]) & 0xC0) == 0x80)
            k--;
        if (k < n && (static_cast<unsigned char>(src[k]) & 0xC0) == 0xC0 && n - k < 4)
            n = k;
    }
    memcpy(dst, src, n);
    dst[n] = '\0';
}

PpdOption* ppd_find_option_walk(PpdFile* ppd, const char* keyword) {
    struct Walk {
        static PpdOption* in(PpdGroup* g, const char* kw) {
            // A group's own options come before those of its subgroups, and the first match wins.
            // ppd_build_index adds options in the same order and keeps the first, so both agree.
            for (int o = 0; o < g->num_options; o++)
                if (ppd_strcasecmp(g->options[o].keyword, kw) == 0)
                    return g->options + o;
            for (int s = 0; s < g->num_subgroups; s++)
                if (PpdOption* o = in(g->subgroups + s, kw))
                    return o;
            return nullptr;
        }
    };
    for (int g = 0; g < ppd->num_groups; g++)
        if (PpdOption* o = Walk::in(ppd->groups + g, keyword))
            return o;
    return nullptr;
}

PpdSize* ppd_find_size(PpdFile* ppd, const char* name) {
    // Names are matched with their case. Without an index the records are walked instead, with the
    // same result.
    if (ppd->index) {
        auto it = ppd->index->sizes.find(name);
        return it == ppd->index->sizes.end() ? nullptr : it->second;
    }
    for (int i = 0; i < ppd->num_sizes; i++)
        if (strcmp(ppd->sizes[i].name, name) == 0)
            return ppd->sizes + i;
    return nullptr;
}

bool ppd_build_index(PpdFile* ppd) {
    try {
        // Held by a unique_ptr until both maps are filled, so running out of memory there leaves
        // any earlier index in place.
        auto index = std::make_unique<PpdIndex>();
        struct Walk {
            static void add(PpdIndex& ix, PpdGroup* g) {
                for (int o = 0; o < g->num_options; o++)
                    ix.options.emplace(lower_key(g->options[o].keyword), g->options + o);
                for (int s = 0; s < g->num_subgroups; s++)
                    add(ix, g->subgroups + s);
            }
        };
        for (int g = 0; g < ppd->num_groups; g++)
            Walk::add(*index, ppd->groups + g);
        // The index points into the arrays of the file; if these are sorted or grow, it must be
        // built again.
        for (int i = 0; i < ppd->num_sizes; i++)
            index->sizes.emplace(ppd->sizes[i].name, ppd->sizes + i);
        delete ppd->index;
        // From here on the file owns the index. If memory runs out during the constraints, false
        // is returned and ppdClose still frees it.
        ppd->index = index.release();
        PpdIndex& ix = *ppd->index;
        // Options named by many constraints (PageSize, InputSlot, ...) get a
        // table of their choices, so each constraint is resolved in one step.
        std::unordered_map<PpdOption*, PpdTable<PpdChoice*>> tables;
        auto find_choice = [&](PpdOption* o, const char* choice) -> PpdChoice* {
            // Short lists are searched directly; a table is made only from 16 choices on.
            if (!o || o->num_choices < 16)
                return ppdFindChoice(o, choice);
            auto [it, made] = tables.try_emplace(o);
            // True just for the first constraint that names the option, so its table is filled
            // once. Choices whose names differ only in case share a key, and the first one stays.
            if (made)
                for (int i = 0; i < o->num_choices; i++)
                    it->second.emplace(lower_key(o->choices[i].choice), o->choices + i);
            auto c = it->second.find(lower_key(choice));
            return c == it->second.end() ? nullptr : c->second;
        };
        ix.constraints.reserve(size_t(ppd->num_constraints));
        for (int i = 0; i < ppd->num_constraints; i++) {
            const PpdConstraint& c = ppd->constraints[i];
            PpdResolvedConstraint r{};
            // Points into the constraints array, which therefore must not grow or move while the
            // index is in use.
            r.source = &c;
            r.option1 = ppdFindOption(ppd, c.option1);
            r.option2 = ppdFindOption(ppd, c.option2);
            // An empty choice stands for any choice. It is recorded apart from choice1 and
            // choice2, whose null could also mean that the choice was not found.
            r.any1 = !c.choice1[0];
            r.any2 = !c.choice2[0];
            r.choice1 = r.any1 ? nullptr : find_choice(r.option1, c.choice1);
            r.choice2 = r.any2 ? nullptr : find_choice(r.option2, c.choice2);
            // A constraint that can never hold is left out of the checks.
            if (!r.option1 || !r.option2 || (!r.any1 && !r.choice1) || (!r.any2 && !r.choice2))
                continue;
            ix.constraints.push_back(r);
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// Public interface
// ---------------------------------------------------------------------------

PpdFile* ppdOpen(FILE* fp) {
    if (!fp)
        return no_input();
    // Reads from the stream's current position. The stream is not closed; that remains with the
    // caller.
    auto src = std::make_unique<Source>(fp, -1);
    return read_guarded(*src);
}

PpdFile* ppdOpenFd(int fd) {
    if (fd < 0)
        return no_input();
    // The null stream makes Source read from the descriptor, which also stays open for the caller.
    auto src = std::make_unique<Source>(nullptr, fd);
    return read_guarded(*src);
}

PpdFile* ppdOpenFile(const char* path) {
    std::string why;
    int fd = ovk_open_regular(path, why);  // a FIFO named as the PPD is never waited on
    if (fd < 0)
        return no_input();
    PpdFile* ppd = ppdOpenFd(fd);
    // The whole input has been read by now, whether the open succeeded or not, so the descriptor
    // is no longer needed.
    close(fd);
    return ppd;
}

void ppdClose(PpdFile* ppd) {
    // Null is accepted, so the result of a failed open may be passed in.
    if (!ppd)
        return;
    // The owned texts are freed one by one; a new text field needs its line here. The fields that
    // were never set are null, which free ignores.
    free(ppd->job_patches);
    free(ppd->jcl_begin);
    free(ppd->jcl_to_ps);
    free(ppd->jcl_end);
    free(ppd->language_encoding);
    free(ppd->language_version);
    free(ppd->model_name);
    free(ppd->tt_rasterizer);
    free(ppd->manufacturer);
    free(ppd->product);
    free(ppd->nick_name);
    free(ppd->short_nick_name);
    free(ppd->orvex_identify);
    free(ppd->orvex_language);
    free(ppd->orvex_url);
    free_emulators(ppd);
    for (int g = 0; g < ppd->num_groups; g++)
        free_group(ppd->groups + g);
    free(ppd->groups);
    // The records of this and the next two arrays hold their texts in place, so one free per array
    // is enough.
    free(ppd->sizes);
    free(ppd->keyword_sizes);
    free(ppd->constraints);
    for (int i = 0; i < ppd->num_filters; i++)
        free(ppd->filters[i]);
    free(ppd->filters);
    for (int i = 0; i < ppd->num_fonts; i++)
        free(ppd->fonts[i]);
    free(ppd->fonts);
    free(ppd->font_records);
    free(ppd->profiles);
    for (int i = 0; i < ppd->num_queries; i++)
        free(ppd->queries[i].code);
    free(ppd->queries);
    // Made with new, so it needs delete; the rest of the file comes from malloc and its relatives.
    delete ppd->index;
    free(ppd);
}

PpdStatus ppdLastError(int* line) {
    // The line is optional. It is 0 when no statement was to blame for the failure of an open that
    // reached the reader.
    if (line)
        *line = last_line;
    return last_status;
}

const char* ppdErrorString(PpdStatus status) {
    // The texts are constants: the caller must not free them, and they stay valid for good.
    switch (status) {
        case PPD_STATUS_OK: return "OK";
        case PPD_STATUS_NO_INPUT: return "Unable to open the PPD file";
        case PPD_STATUS_READ_ERROR: return "Unable to read the PPD file";
        case PPD_STATUS_NOT_PPD: return "Not a PPD file of version 4";
        case PPD_STATUS_MISSING_VALUE: return "Statement without a value";
        case PPD_STATUS_NESTED_GROUP: return "OpenGroup inside an open group";
        case PPD_STATUS_BAD_ORDER: return "Bad order dependency";
        case PPD_STATUS_BAD_CONSTRAINT: return "Bad constraint";
        case PPD_STATUS_BAD_CUSTOM_SIZE: return "CustomPageSize without a PageSize Custom choice";
        case PPD_STATUS_NO_MEMORY: return "Out of memory";
    }
    // Reached for a number that is none of the listed states.
    return "Unknown error";
}

}  // namespace ovk
