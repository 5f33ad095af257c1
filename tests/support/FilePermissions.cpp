#include "FilePermissions.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace {

bool dropFileOverrideOnThisThread()
{
    __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
    // The raw system call changes the calling thread only; glibc has no wrapper that
    // would spread it to the whole process.
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace

bool runWithFilePermissionsEnforced(const std::function<void()> &work)
{
    bool dropped = false;
    std::thread thread([&] {
        dropped = dropFileOverrideOnThisThread();
        if (dropped)
            work();
    });
    thread.join();
    return dropped;
}

ProgramRun withFilePermissionsEnforced(const QString &program, const QStringList &arguments)
{
    if (::geteuid() != 0)
        return {program, arguments};
    const QString dropped = QStringLiteral("-dac_override,-dac_read_search");
    return {QStringLiteral("setpriv"),
        QStringList {QStringLiteral("--bounding-set"), dropped, QStringLiteral("--inh-caps"), dropped,
            QStringLiteral("--"), program}
            + arguments};
}
