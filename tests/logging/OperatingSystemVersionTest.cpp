/*
 * Checks how os-release text becomes a display name, first with fixed samples and then against the
 * running system's own file.
 */
#include "logging/OperatingSystemVersion.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace glimmerdeck;

TEST(OperatingSystemVersionTest, OperatingSystemFromOsRelease) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // PRETTY_NAME wins over NAME; without it, NAME and VERSION are joined by a blank. Either quote
    // style is stripped, backslash escapes are resolved, and empty text falls back to "Linux".
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
        {"# comment\nNAME=Fedora\nVERSION=\"39 (Workstation Edition)\"\n", "Fedora 39 (Workstation Edition)"},
        {"PRETTY_NAME='Say \\\"hi\\\"'\n", "Say \"hi\""},
        {"", "Linux"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(operatingSystemVersionString(QByteArray(c.text)), QString::fromUtf8(c.expected)) << c.text;
    }
    QFile osRelease(QStringLiteral("/etc/os-release"));
    // Systems where the file can't be opened skip this comparison.
    if (osRelease.open(QIODevice::ReadOnly)) {
        EXPECT_EQ(operatingSystemVersionString(), operatingSystemVersionString(osRelease.readAll()));
    }
}
