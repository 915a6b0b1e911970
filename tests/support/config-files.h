// Writers of the library's configuration files for the tests: the
// system-wide file (installation root, printing system and children) and the
// user file, in the layout the library reads, and the option elements they
// are made of.
#ifndef OVK_TEST_CONFIG_FILES_H
#define OVK_TEST_CONFIG_FILES_H

#include <string>

#include "sandbox.h"

namespace ovk_test {

// Text as an XML attribute value: '&', '<' and '"' escaped.
inline std::string xml_attribute(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// An option element with its line feed.
inline std::string option_element(const std::string& name, const std::string& value)
{
    return "<option name=\"" + xml_attribute(name) + "\" value=\"" + xml_attribute(value) + "\"/>\n";
}

// The text of a system-wide file for that installation root and system, with these children.
inline std::string config_text(const std::string& root, const std::string& system, const std::string& body = "")
{
    return "<?xml version=\"1.0\"?>\n<orvex root=\"" + xml_attribute(root) + "\" system=\"" + xml_attribute(system) +
           "\">\n" + body + "</orvex>\n";
}

// The text of a user file with these children.
inline std::string user_config_text(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<orvex>\n" + body + "</orvex>\n";
}

// Writes the system-wide file at path.
inline void write_config(const std::string& path, const std::string& root, const std::string& system,
                         const std::string& body = "")
{
    write_file(path, config_text(root, system, body));
}

// Writes the user file at path.
inline void write_user_config(const std::string& path, const std::string& body)
{
    write_file(path, user_config_text(body));
}

}  // namespace ovk_test

#endif
