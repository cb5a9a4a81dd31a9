/*
 * Gives GoogleTest PrintTo overloads so failed expectations show a QString in quotes, a
 * QJsonObject as compact one-line JSON, and a CordwireState as its own text.
 */
#pragma once

// Readable Qt values in test failure messages.

#include "cordwire/CordwireTypes.h"

#include <QJsonDocument>
#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QJsonObject& object, std::ostream* out) {
    *out << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

inline void PrintTo(const CordwireState& state, std::ostream* out) {
    *out << state.toString().toStdString();
}
