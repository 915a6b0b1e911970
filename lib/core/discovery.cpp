// Printer discovery and password scrambling: printers on the parallel ports
// (the kernel's IEEE 1284 identification of each /dev/lp%d) and on the USB
// bus (the kernel's device list), collected in the table `detected`; and the
// letter form in which passwords are stored in the configuration.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ovk.h"

namespace ovk {

DetectedPrinter detected[OVK_MAX_DETECTED];
int ovk_probe_parport = 0;

namespace {

// Longest line of the USB device list that is looked at; the rest is passed over.
constexpr int USB_LINE_MAX = 256;

// Size of the scramblers' static buffers.
constexpr size_t SCRAMBLE_BUFFER = 1024;

// Copies text into a field of size bytes, cut with its terminator kept.
void set_field(char* field, size_t size, const char* text)
{
    snprintf(field, size, "%s", text);
}

// Cuts text at its last ';'.
void cut_at_semicolon(char* text)
{
    if (char* semi = strrchr(text, ';'))
        *semi = '\0';
}

// Opens the IEEE 1284 identification of parallel port n, or null.
FILE* open_autoprobe(int n)
{
    char path[96];
    snprintf(path, sizeof path, "/proc/parport/%d/autoprobe", n);
    if (FILE* f = fopen(path, "r"))
        return f;
    snprintf(path, sizeof path, "/proc/sys/dev/parport/parport%d/autoprobe", n);
    return fopen(path, "r");
}

// The first of the USB printer device names that exists for index n.
void usb_device_name(char* device, size_t size, int n)
{
    static const char* const names[] = {"/dev/usb/lp%d", "/dev/usb/usblp%d"};
    for (const char* format : names) {
        snprintf(device, size, format, n);
        if (access(device, F_OK) == 0)
            return;
    }
    snprintf(device, size, "/dev/usblp%d", n);
}

// One device of the USB list while its lines are read.
struct UsbDevice {
    bool has_manufacturer = false;
    bool has_product = false;
    bool printer = false;
    int index = 0;  // USB printer index of its first printer interface
    char model[sizeof(DetectedPrinter::model)] = "";
};

// Reads one line of at most USB_LINE_MAX - 1 characters, passing over the
// rest; false at end of file.
bool read_usb_line(FILE* in, char* line)
{
    if (!fgets(line, USB_LINE_MAX, in))
        return false;
    size_t n = strlen(line);
    if (n && line[n - 1] == '\n')
        line[n - 1] = '\0';
    else
        for (int c; (c = getc(in)) != EOF && c != '\n';) {
        }
    return true;
}

// Records a finished USB device when it is a printer with both strings.
void finish_usb_device(const UsbDevice& d, int* count)
{
    if (!d.printer || !d.has_manufacturer || !d.has_product || *count >= OVK_MAX_DETECTED)
        return;
    DetectedPrinter& e = detected[*count];
    memset(&e, 0, sizeof e);
    usb_device_name(e.device, sizeof e.device, d.index);
    set_field(e.model, sizeof e.model, d.model);
    (*count)++;
}

}  // namespace

DetectedPrinter* OVK_DetectParallelPrinters(int* count)
{
    int found = 0;
    if (ovk_probe_parport)
        OVK_ExecProgram("/sbin/modprobe", 1, 0, 0, -1, 0, "parport_probe", nullptr);
    for (int n = 0;; n++) {
        char device[sizeof(DetectedPrinter::device)];
        snprintf(device, sizeof device, "/dev/lp%d", n);
        FILE* port = fopen(device, "rb");
        if (!port)
            break;
        fclose(port);
        FILE* probe = open_autoprobe(n);
        if (!probe)
            break;
        char cls[81] = "", model[101] = "", maker[81] = "", commands[81] = "";
        if (fscanf(probe, "CLASS:%80s MODEL:%100s MANUFACTURER:%80s COMMAND SET:%80s", cls, model, maker,
                   commands) < 0) {
        }
        fclose(probe);
        cut_at_semicolon(cls);
        cut_at_semicolon(model);
        cut_at_semicolon(commands);
        if (strcmp(cls, "PRINTER") || found >= OVK_MAX_DETECTED)
            continue;
        DetectedPrinter& e = detected[found++];
        memset(&e, 0, sizeof e);
        set_field(e.device, sizeof e.device, device);
        set_field(e.model, sizeof e.model, model);
        set_field(e.command_set, sizeof e.command_set, commands);
    }
    if (count)
        *count = found;
    return found ? detected : nullptr;
}

DetectedPrinter* OVK_DetectUSBPrinters(int* count)
{
    int found = 0;
    if (count)
        *count = 0;
    FILE* in = fopen("/proc/bus/usb/devices", "r");
    if (!in)
        return nullptr;
    // A device's strings come before its interfaces: each device (from its
    // T line) is recorded once all its lines have been read.
    UsbDevice device;
    int printers = 0;
    char line[USB_LINE_MAX];
    while (read_usb_line(in, line)) {
        switch (line[0]) {
        case 'T':
            finish_usb_device(device, &found);
            device = UsbDevice();
            break;
        case 'I': {
            unsigned cls = 0;
            const char* at = strstr(line, "Cls=");
            if (at && sscanf(at, "Cls=%2x", &cls) == 1 && cls == 7) {
                if (!device.printer)
                    device.index = printers;
                device.printer = true;
                printers++;
            }
            break;
        }
        case 'S': {
            const char* text = line + 1;
            if (*text == ':')
                text++;
            text += strspn(text, " \t");
            if (!strncmp(text, "Manufacturer=", 13)) {
                device.has_manufacturer = true;
                device.has_product = false;
                device.model[0] = '\0';
            } else if (!strncmp(text, "Product=", 8) && device.has_manufacturer) {
                set_field(device.model, sizeof device.model, text + 8);
                device.has_product = true;
            }
            break;
        }
        default:
            break;
        }
    }
    finish_usb_device(device, &found);
    fclose(in);
    if (count)
        *count = found;
    return found ? detected : nullptr;
}

const char* OVK_Encrypt(const char* text, const char* key)
{
    static char out[SCRAMBLE_BUFFER];
    if (!text || !key)
        return nullptr;
    size_t n = strlen(text), key_len = strlen(key);
    if (2 * n >= sizeof out)
        return nullptr;
    for (size_t i = 0; i < n; i++) {
        unsigned x = static_cast<unsigned char>(text[i]);
        if (key_len)
            x ^= static_cast<unsigned char>(key[i % key_len]);
        int high = static_cast<int>(x >> 4);
        out[2 * i] = static_cast<char>('a' + (x & 0x0f));
        out[2 * i + 1] = static_cast<char>('a' + (high >= 8 ? high - 16 : high));
    }
    out[2 * n] = '\0';
    return out;
}

const char* OVK_Decrypt(const char* scrambled, const char* key)
{
    static char out[SCRAMBLE_BUFFER];
    if (!scrambled || !key)
        return nullptr;
    size_t pairs = strlen(scrambled) / 2, key_len = strlen(key);
    if (pairs >= sizeof out)
        return nullptr;
    for (size_t i = 0; i < pairs; i++) {
        int c1 = static_cast<unsigned char>(scrambled[2 * i]), c2 = static_cast<unsigned char>(scrambled[2 * i + 1]);
        unsigned x = static_cast<unsigned>((c1 - 'a') + 16 * (c2 - 'a')) & 0xff;
        if (key_len)
            x ^= static_cast<unsigned char>(key[i % key_len]);
        out[i] = static_cast<char>(x);
    }
    out[pairs] = '\0';
    return out;
}

}  // namespace ovk
