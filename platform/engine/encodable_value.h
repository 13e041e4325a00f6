// Values carried by method channels: the standard codec's value types.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace solv::engine {

class EncodableValue;

// Orders map keys; use it in place of <. The variant's own operator< does not compile for
// this recursive type, and on doubles it is no strict weak order: NaN would merge with every
// number key. Here NaN sorts after all numbers and all NaNs are one key.
struct EncodableValueLess {
    bool operator()(const EncodableValue& a, const EncodableValue& b) const;
};

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue, EncodableValueLess>;

// Alternatives in codec order. int32_t and int64_t stay distinct: a value built as
// int64_t is encoded as a 64-bit integer even when it would fit in 32 bits.
using EncodableVariant = std::variant<std::monostate,             // null
                                      bool,                       //
                                      std::int32_t,               //
                                      std::int64_t,               //
                                      double,                     //
                                      std::string,                // UTF-8 text
                                      std::vector<std::uint8_t>,  // typed lists
                                      std::vector<std::int32_t>,  //
                                      std::vector<std::int64_t>,  //
                                      std::vector<float>,         //
                                      std::vector<double>,        //
                                      EncodableList,              //
                                      EncodableMap>;

class EncodableValue : public EncodableVariant {
public:
    using EncodableVariant::EncodableVariant;
    using EncodableVariant::operator=;

    EncodableValue() = default;
    // Without these a string literal would pick the bool alternative.
    EncodableValue(const char* text) : EncodableVariant(std::string(text)) {}
    EncodableValue& operator=(const char* text) {
        EncodableVariant::operator=(std::string(text));
        return *this;
    }

    bool isNull() const { return std::holds_alternative<std::monostate>(*this); }

    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(*this);
    }
    template <typename T>
    const T* getIf() const {
        return std::get_if<T>(this);
    }
    template <typename T>
    T* getIf() {
        return std::get_if<T>(this);
    }

    // Either integer alternative widened to 64 bits; false for every other type.
    bool toInt64(std::int64_t& out) const {
        if (auto v = std::get_if<std::int32_t>(this)) {
            out = *v;
            return true;
        }
        if (auto v = std::get_if<std::int64_t>(this)) {
            out = *v;
            return true;
        }
        return false;
    }

    // Map lookup by text key; null when this is not a map or the key is absent.
    const EncodableValue* find(const std::string& key) const {
        auto map = std::get_if<EncodableMap>(this);
        if (!map) return nullptr;
        auto it = map->find(EncodableValue(key));
        return it == map->end() ? nullptr : &it->second;
    }
};

namespace detail {
template <typename F>
bool floatLess(F a, F b) {
    if (std::isnan(a) || std::isnan(b)) return !std::isnan(a) && std::isnan(b);
    return a < b;
}
}  // namespace detail

inline bool EncodableValueLess::operator()(const EncodableValue& a, const EncodableValue& b) const {
    if (a.index() != b.index()) return a.index() < b.index();
    return std::visit(
        [this, &b](const auto& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            const T& y = *b.getIf<T>();
            if constexpr (std::is_floating_point_v<T>) {
                return detail::floatLess(x, y);
            } else if constexpr (std::is_same_v<T, std::vector<float>> ||
                                 std::is_same_v<T, std::vector<double>>) {
                return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                                    detail::floatLess<typename T::value_type>);
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), *this);
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                                    [this](const auto& p, const auto& q) {
                                                        if ((*this)(p.first, q.first)) return true;
                                                        if ((*this)(q.first, p.first)) return false;
                                                        return (*this)(p.second, q.second);
                                                    });
            } else {
                return x < y;
            }
        },
        static_cast<const EncodableVariant&>(a));
}

}  // namespace solv::engine
