#pragma once
// The program's singleton template: one function-local instance per type,
// made on first use (thread-safe) and destroyed when the process exits.

template <typename T>
class VSingletonTemp {
public:
    static T *instance()
    {
        static T object;
        return &object;
    }

protected:
    VSingletonTemp() = default;
    ~VSingletonTemp() = default;
};
