#pragma once
// Finding a control the way the accessibility tree names it (Qt widget tests only).
#include <QString>
#include <QWidget>

namespace tovr::test {

/// The first child of root of type T whose accessible name is name, or null.
template <class T>
T* named(QWidget* root, const QString& name) {
  for (T* child : root->findChildren<T*>())
    if (child->accessibleName() == name) return child;
  return nullptr;
}

}  // namespace tovr::test
