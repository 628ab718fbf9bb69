#pragma once

#include <QByteArray>

class PasswordKey;
class SettingsText;
struct TAtsSettings;

// Turns the model into a structure version 3 text on top of `text`: the sections
// the format owns are erased and rewritten in the model's order, every other
// section stays where it is (those without lines too). The model's version
// becomes 3. The base is what the target already holds: the present content of
// the file being saved onto, else the document's own settings text.
// The editor writes the stored form of the no-password marker, scrambled with `key`.
void writeSettingsText(SettingsText &text, TAtsSettings &model, const PasswordKey &key);
// The same, with [Common] Password set to `storedPassword` exactly as given:
// korvanctl is never told a file's password, so it keeps the stored form it
// found instead of removing the protection.
void writeSettingsTextKeepingPassword(SettingsText &text, TAtsSettings &model, const QByteArray &storedPassword);
