#pragma once

#include "settings/AtsSettings.h"
#include "settings/Cp1251.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QString>

// Every test class of this executable registers itself; the runner executes them
// one after the other (or only the one named as the first argument).
using TestFactory = QObject *(*)();
bool registerTestClass(const char *name, TestFactory factory);

#define KORVAN_TEST_CLASS(Class)                                                                                       \
    namespace {                                                                                                        \
    const bool registered##Class = registerTestClass(#Class, []() -> QObject * { return new Class; });                 \
    }

// Source files are UTF-8; settings texts are code page 1251.
inline QByteArray cp(const char *utf8)
{
    return cp1251::encode(QString::fromUtf8(utf8));
}

// The system's own text for an error number, in the user's language, as the
// programs report it: the tests run in a Russian locale.
QString systemText(int code);

QString fixturePath(const QString &name);
QByteArray readFixture(const QString &name);

// A model that knows the descriptors of the default definition file, as the
// editor and korvanctl have them when no Synthz.ini is beside them.
TAtsSettings modelWithDefaultDescriptors();

// One line per record and field, so that two models compare in one QCOMPARE with
// a readable difference. FileVersion is left out (it changes on every save).
QByteArrayList describe(const TAtsSettings &model);
