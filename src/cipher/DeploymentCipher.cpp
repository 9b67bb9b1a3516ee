// SPDX-License-Identifier: LGPL-2.1-or-later
#include "DeploymentCipher.h"

#include "Encryption.h"
#include "platform/DeploymentSettings.h"
#include "platform/Error.h"

using namespace Qt::StringLiterals;

namespace ulmaro {

namespace {
// Runs the cipher with the key, initial chain byte and code page of the deployment settings. An
// unknown code page stops encryption with a Configuration error, while the password check lets it
// pass.
const CodePage& deploymentCodePage(const DeploymentSettings& settings)
{
    const CodePage* codePage = CodePage::byNumber(settings.ansiCodePage());
    if (!codePage) {
        throw Error(Error::Kind::Configuration,
                    u"The deployment setting %1 in %2 names code page %3, which this build "
                    "does not know (it knows 1252)."_s.arg(
                        DeploymentSettings::describe(DeploymentSettings::Key::AnsiCodePage),
                        settings.path(), QString::number(settings.ansiCodePage())));
    }
    return *codePage;
}
} // namespace

QString cryptWithDeployment(const DeploymentSettings& settings, const QString& mode,
                            const QString& text)
{
    // A new cipher for each call, so every text starts from the configured chain byte.
    const Encryption cipher(settings.initialChainByte(), deploymentCodePage(settings));
    return cipher.Crypt(mode, settings.cipherKey(), text);
}

QString cryptWithDeployment(const QString& mode, const QString& text)
{
    return cryptWithDeployment(*DeploymentSettings::current(), mode, text);
}

QString unusablePasswordCharacter(const QString& box, const QString& text)
{
    const CodePage* codePage = CodePage::byNumber(DeploymentSettings::current()->ansiCodePage());
    // An empty answer means no complaint, and here the character check cannot be made.
    if (!codePage)
        return QString();
    // Only the box is named: what was typed into a password box never goes on the screen.
    for (const QChar character : text) {
        // Under 1252, é has the byte 0xE9 and passes; Ж has none and is refused.
        if (!codePage->toByte(character)) {
            return u"%1 holds a character that cannot be used in a password. Type it without "
                   "that character."_s.arg(box);
        }
    }
    return QString();
}

void checkDeploymentCipher()
{
    // Held once so that all checks see the same settings. The values are discarded; an unknown
    // code page throws.
    const auto settings = DeploymentSettings::current();
    settings->cipherKey();
    settings->initialChainByte();
    deploymentCodePage(*settings);
}

} // namespace ulmaro
