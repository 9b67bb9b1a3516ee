// SPDX-License-Identifier: LGPL-2.1-or-later
// ulmaro-crypt encipher|decipher: one text a line from standard input, one result a line
// on standard output, with the cipher settings of the deployment file. Texts are never
// taken as arguments, where the process list would show them.
#include "cipher/DeploymentCipher.h"
#include "db/DatabaseContract.h"
#include "platform/Error.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <iostream>
#include <string>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString command = args.size() == 2 ? args.at(1) : QString();
    const bool help = command == u"--help" || command == u"-h";
    if (command != u"encipher" && command != u"decipher") {
        std::fputs("usage: ulmaro-crypt encipher|decipher < texts\n"
                   "Reads one text a line from standard input and writes one result a line.\n"
                   "The cipher settings come from the deployment file ($ULMARO_DEPLOYMENT,\n"
                   "else /etc/ulmaro/currentuser.ini). See ulmaro-crypt(1).\n",
                   help ? stdout : stderr);
        return help ? 0 : 2;
    }
    const QString mode = command == u"encipher" ? u"E"_s : u"D"_s;

    int status = 0;
    std::string line;
    for (long number = 1; std::getline(std::cin, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        try {
            const QString result = ulmaro::cryptWithDeployment(mode, QString::fromStdString(line));
            std::cout << result.toStdString() << '\n';
            if (mode == u"E" && result.size() > ulmaro::contract::passwordSize)
                std::cerr << "ulmaro-crypt: line " << number << ": warning: the enciphered text is "
                          << result.size() << " characters; the password column holds "
                          << ulmaro::contract::passwordSize << " (passwords of at most "
                          << (ulmaro::contract::passwordSize - 2) / 2 << " characters fit)\n";
        } catch (const ulmaro::Error& error) {
            // An empty line keeps the results in step with the input.
            std::cout << '\n';
            std::cerr << "ulmaro-crypt: line " << number << ": " << error.what() << '\n';
            status = 1;
            if (error.kind() == ulmaro::Error::Kind::Configuration)
                return status;
        }
    }
    std::cout.flush();
    return status;
}
