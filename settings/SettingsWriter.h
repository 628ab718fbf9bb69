#pragma once

class PasswordKey;
class SettingsText;
struct TAtsSettings;

// Turns the model into a structure version 3 text on top of `text`: the sections
// the format owns are erased and rewritten in the model's order, every other
// section stays where it is (those without lines too). The model's version
// becomes 3. The base is what the target already holds: the present content of
// the file being saved onto, else the document's own settings text.
void writeSettingsText(SettingsText &text, TAtsSettings &model, const PasswordKey &key);
