// SPDX-License-Identifier: LGPL-2.1-or-later
// ulmaro-enrol: the enrolment station's tool (EnrolmentStation.h): an administrator with
// the deployment's enrol right signs in, enrols or removes an employee's fingerprints, and
// a second person confirms.
#include "EnrolmentStation.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // Answered before any window system is asked for.
    for (int i = 1; i < argc; ++i) {
        const bool help = std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
        std::fprintf(
            help ? stdout : stderr,
            "usage: ulmaro-enrol\n"
            "  Enrols or removes an employee's fingerprints: an administrator with the\n"
            "  deployment's [Fingerprint] EnrolRight signs in, a second person confirms.\n");
        return help ? 0 : 2;
    }
    QApplication app(argc, argv);
    QString problem;
    const int status = ulmaro::enrol::runStation(&problem);
    if (!problem.isEmpty())
        std::fprintf(stderr, "ulmaro-enrol: %s\n", qPrintable(problem));
    return status;
}
