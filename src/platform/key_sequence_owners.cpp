#include "key_sequence_owners.h"

#include <QSet>

namespace {
QSet<int> &claimed()
{
    static QSet<int> set;
    return set;
}

int keyOf(QKeyCombination combination)
{
    return QKeyCombination(combination.keyboardModifiers() & ~Qt::KeypadModifier, combination.key()).toCombined();
}
} // namespace

void KeySequenceOwners::claim(const QKeySequence &sequence)
{
    for (int i = 0; i < sequence.count(); ++i)
        claimed().insert(keyOf(sequence[i]));
}

void KeySequenceOwners::release(const QKeySequence &sequence)
{
    for (int i = 0; i < sequence.count(); ++i)
        claimed().remove(keyOf(sequence[i]));
}

void KeySequenceOwners::releaseAll() { claimed().clear(); }

bool KeySequenceOwners::claimedByHost(QKeyCombination combination) { return claimed().contains(keyOf(combination)); }
