// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

#include <QString>

namespace ulmaro {

class DeploymentSettings;

// Crypt with the deployment's cipher key, initial chaining byte and ANSI code page:
// what every caller in the component uses. Throws Error (Configuration) when the
// deployment file lacks one of them, and Crypt's own errors.
QString cryptWithDeployment(const QString& mode, const QString& text);
QString cryptWithDeployment(const DeploymentSettings& settings, const QString& mode,
                            const QString& text);

// Why the typed text cannot be a password, named as the employee knows the box ("The
// password", "The new password"): a character the stored form cannot hold. Empty when
// every character can be used (or the deployment's code page is unknown: the cipher says
// so itself).
QString unusablePasswordCharacter(const QString& box, const QString& text);

// Throws Error (Configuration) unless the deployment file sets the key, a valid chaining
// byte and a known code page: checked before a sign-in, so that a deployment without
// them gets one clear message rather than a refused employee.
void checkDeploymentCipher();

} // namespace ulmaro
