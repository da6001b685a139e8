#pragma once
#include "errors.h"
#include "observable.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <typeindex>
#include <vector>

// Provides the app's state objects by type to every view. An entry either
// hands over an object that already exists (a value entry) or creates its
// object the first time a view looks the type up; either kind may run an
// action (a bootstrap it starts, not awaits) on that first lookup.
class AppScope : public QObject {
    Q_OBJECT
public:
    explicit AppScope(QObject *parent = nullptr);
    ~AppScope() override;

    // The scope of the running view tree (the app root's).
    static AppScope *current();
    static void setCurrent(AppScope *scope);

    template<typename T>
    void provide(T *object, std::function<void(T *)> onFirstLookup = {})
    {
        add(std::type_index(typeid(T)), typeName<T>(), object, {}, wrap<T>(std::move(onFirstLookup)));
    }

    template<typename T>
    void provideLazy(std::function<T *()> create, std::function<void(T *)> onFirstLookup = {})
    {
        add(std::type_index(typeid(T)), typeName<T>(), nullptr, [create = std::move(create)]() -> QObject * { return create(); },
            wrap<T>(std::move(onFirstLookup)));
    }

    // Looks the type up once (creating its object on the first lookup).
    // Fails with StateError when nothing provides the type.
    template<typename T>
    T *read()
    {
        return static_cast<T *>(lookup(std::type_index(typeid(T)), typeName<T>()));
    }

    // Looks the type up and calls `rebuild` whenever the object notifies, for
    // as long as `listener` lives. Watching the same type twice is harmless.
    template<typename T>
    T *watch(QObject *listener, std::function<void()> rebuild)
    {
        T *object = read<T>();
        listen(std::type_index(typeid(T)), object, listener, std::move(rebuild));
        return object;
    }

    // Whether the type's object exists yet (first-lookup entries create it late).
    template<typename T>
    bool isCreated() const
    {
        auto it = m_entries.constFind(std::type_index(typeid(T)));
        return it != m_entries.constEnd() && it->object;
    }

    // The provided type names, in the order they were provided.
    QStringList providedTypes() const { return m_order; }

private:
    struct Entry {
        QString name;
        QObject *object = nullptr;
        bool owned = false;
        bool looked = false;
        std::function<QObject *()> create;
        std::function<void(QObject *)> onFirstLookup;
    };

    template<typename T>
    static QString typeName()
    {
        if constexpr (requires { T::staticMetaObject; })
            return QString::fromLatin1(T::staticMetaObject.className());
        else
            return QString::fromLatin1(typeid(T).name());
    }

    template<typename T>
    static std::function<void(QObject *)> wrap(std::function<void(T *)> action)
    {
        if (!action)
            return {};
        return [action = std::move(action)](QObject *o) { action(static_cast<T *>(o)); };
    }

    void add(std::type_index type, const QString &name, QObject *object, std::function<QObject *()> create,
             std::function<void(QObject *)> onFirstLookup);
    QObject *lookup(std::type_index type, const QString &name);
    void listen(std::type_index type, QObject *object, QObject *listener, std::function<void()> rebuild);

    QHash<std::type_index, Entry> m_entries;
    QStringList m_order;
    std::vector<QObject *> m_created; // owned objects, in creation order
    QHash<QObject *, QSet<std::type_index>> m_listeners;
};
