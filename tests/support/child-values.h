// The key=value lines that a test's child writes, read into a map, so that a
// failed check names the key, the value looked for and the values the child
// gave.  A line holds one or more pairs separated by blanks ("count=3
// queues=3"); a word without "=" belongs to the value before it ("default=1
// 1 0"); a first word that ends in ":" names the line, and its keys are
// "name: key" ("after: res=600" gives "after: res").  A key written more than
// once keeps every value.
#ifndef OVK_TEST_CHILD_VALUES_H
#define OVK_TEST_CHILD_VALUES_H

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ovk_test {

class ChildValues {
public:
    explicit ChildValues(const std::string& output)
    {
        std::istringstream lines(output);
        std::string line;
        while (std::getline(lines, line))
            read_line(line);
    }

    // Passes when the child gave every pair of expected, a text of the same
    // form ("count=3 queues=3"); a failure names the key, the value looked for
    // and those the child gave.
    testing::AssertionResult has(const std::string& expected) const
    {
        ChildValues wanted(expected);
        for (const auto& [key, values] : wanted.values_)
            for (const std::string& value : values)
                if (auto failure = has_pair(key, value); !failure)
                    return failure;
        return testing::AssertionSuccess();
    }

private:
    testing::AssertionResult has_pair(const std::string& key, const std::string& value) const
    {
        auto it = values_.find(key);
        if (it == values_.end())
            return testing::AssertionFailure() << key << ": expected " << quoted(value) << ", not written";
        for (const std::string& v : it->second)
            if (v == value)
                return testing::AssertionSuccess();
        auto failure = testing::AssertionFailure();
        failure << key << ": expected " << quoted(value) << ", got";
        for (const std::string& v : it->second)
            failure << " " << quoted(v);
        return failure;
    }

    static std::string quoted(const std::string& v) { return "\"" + v + "\""; }

    // A word that begins a pair: a name of letters, digits, '_', '-' and '.', then "=".
    static bool starts_pair(const std::string& word)
    {
        size_t eq = word.find('=');
        if (eq == 0 || eq == std::string::npos)
            return false;
        for (size_t i = 0; i < eq; i++)
            if (!isalnum(static_cast<unsigned char>(word[i])) && word[i] != '_' && word[i] != '-' && word[i] != '.')
                return false;
        return true;
    }

    void read_line(const std::string& line)
    {
        std::vector<std::string> words;
        size_t start = 0;
        for (;;) {
            size_t blank = line.find(' ', start);
            words.push_back(line.substr(start, blank - start));
            if (blank == std::string::npos)
                break;
            start = blank + 1;
        }
        std::string prefix;
        size_t i = 0;
        if (!words.empty() && !starts_pair(words[0]) && words[0].size() > 1 && words[0].back() == ':') {
            prefix = words[0] + " ";
            i = 1;
        }
        std::string key, value;
        bool open = false;
        for (; i < words.size(); i++) {
            if (starts_pair(words[i])) {
                if (open)
                    values_[key].push_back(value);
                size_t eq = words[i].find('=');
                key = prefix + words[i].substr(0, eq);
                value = words[i].substr(eq + 1);
                open = true;
            } else if (open) {
                value += " " + words[i];
            }
        }
        if (open)
            values_[key].push_back(value);
    }

    std::map<std::string, std::vector<std::string>> values_;
};

// Passes when the child's output holds every pair of expected.
inline testing::AssertionResult has_values(const std::string& output, const std::string& expected)
{
    return ChildValues(output).has(expected);
}

}  // namespace ovk_test

#endif
