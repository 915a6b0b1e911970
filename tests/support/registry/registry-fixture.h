// Test installation for the printer registry, option store and job options:
// an installation tree in a temporary directory with the package's PPD
// fixtures under ppd/C, a home directory of its own, and a library start in
// a child process on configuration files written there.
#ifndef OVK_TEST_REGISTRY_FIXTURE_H
#define OVK_TEST_REGISTRY_FIXTURE_H

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "ovk-private.h"
#include "ppd.h"
#include "config-files.h"
#include "sandbox.h"

namespace ovk_test {

struct Installation {
    TempDir root;  // installation tree, also the folder of orvexprint.cfg
    TempDir home;  // the user's home directory in the child

    Installation()
    {
        mkdir((root / "ppd").c_str(), 0755);
        mkdir((root / "ppd/C").c_str(), 0755);
        for (const char* name : {"laser.ppd", "mini.ppd"})
            write_file(root / ("ppd/C/" + std::string(name)),
                       read_file(std::string(OVK_TEST_SUPPORT_DIR) + "/registry/" + name));
    }

    std::string config() const { return root / "orvexprint.cfg"; }
    std::string user_file() const { return home / ".orvexprintrc"; }

    // Writes the system-wide file with the given system and children.
    void write_config(const std::string& system, const std::string& body) const
    {
        ovk_test::write_config(config(), root.path, system, body);
    }

    // Writes the user file with the given children.
    void write_user(const std::string& body) const
    {
        ovk_test::write_user_config(user_file(), body);
    }

    // Runs fn in a child with its own mounts and home directory, after the
    // test spooler got its queues (setup) and the library started.  The
    // child's exit runs the library's exit handler, which saves.
    ChildResult run(const std::function<void()>& setup, int load_user, const std::function<int()>& fn,
                    bool read_only = false) const
    {
        return run_child([&] {
            unsetenv("LC_ALL");
            unsetenv("LC_MESSAGES");
            unsetenv("LANG");
            if (!enter_private_mounts() || !bind_home(home.path))
                return 91;
            if (read_only && (mount(root.path.c_str(), root.path.c_str(), nullptr, MS_BIND, nullptr) < 0 ||
                              mount(nullptr, root.path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                                    nullptr) < 0))
                return 92;
            if (chdir(root.path.c_str()) < 0)
                return 93;
            if (setup)
                setup();
            if (!ovk::ovk_load_config(config().c_str(), nullptr, load_user))
                return 94;
            return fn();
        });
    }
};

// "keyword=choice" of the marked choice of a PPD option, or "keyword=-".
inline std::string marked(ovk::Printer* p, const char* keyword)
{
    ovk::PpdChoice* c = p ? ovk::ppdFindMarkedChoice(p->ppd, keyword) : nullptr;
    return std::string(keyword) + "=" + (c ? c->choice : "-");
}

// The queue's option list as "name=value;" items, newest first.
inline std::string queue_options(ovk::QueueHandle* q)
{
    std::string s;
    for (ovk::OptionNode* o = ovk::OVK_FirstCUPSOption(q); o; o = ovk::OVK_NextCUPSOption(o))
        s += std::string(o->name) + "=" + (o->value ? o->value : "(null)") + ";";
    return s;
}

}  // namespace ovk_test

#endif
