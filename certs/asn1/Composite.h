#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "certs/asn1/Primitive.h"
#include "certs/asn1/Visitor.h"

namespace asn1 {

// A type made of member type objects, in declaration order (for a CHOICE: the
// alternatives in the order they are tried).
class composite : public primitive {
public:
    const std::vector<primitive*>& members() const { return m_members; }
    // Repeated types grow or shrink to n elements; a fixed composite refuses and stays.
    virtual bool resize(size_t n)
    {
        static_cast<void>(n);
        return false;
    }
    virtual bool is_repeated() const { return false; }

protected:
    // A member without a tagging mode of its own takes the default of the schema module.
    void add(primitive& member, Tagging moduleDefault)
    {
        m_members.push_back(&member);
        if (member.tagging() == Tagging::Unset)
            member.set_tagging(moduleDefault);
    }

    std::vector<primitive*> m_members;
};

class sequence : public composite {
public:
    Kind kind() const override { return Kind::Constructed; }
    int32_t tag_number() const override { return 16; }
    void accept(visitor& v) override { v.visit_sequence(*this); }
};

class set : public composite {
public:
    Kind kind() const override { return Kind::Constructed; }
    int32_t tag_number() const override { return 17; }
    void accept(visitor& v) override { v.visit_set(*this); }
};

class choice : public composite {
public:
    Kind kind() const override { return Kind::Choice; }
    int32_t tag_number() const override { return 0; }
    void accept(visitor& v) override { v.visit_choice(*this); }
};

// SEQUENCE OF T and SET OF T: the elements are created when the decoder knows how many
// children there are. N is the default tagging of the declaring module (1 IMPLICIT,
// 2 EXPLICIT), given to each element that brings no mode of its own.
template <class Base, class T, int N>
class repeated : public Base {
public:
    repeated() = default;
    ~repeated() override { resize(0); }

    bool is_repeated() const override { return true; }

    // Reports false, keeping the elements created so far, when memory runs out.
    bool resize(size_t n) override
    {
        auto& elements = this->m_members;
        try {
            elements.reserve(n);
            while (elements.size() < n) {
                auto element = std::make_unique<T>();
                if (element->tagging() == Tagging::Unset)
                    element->set_tagging(static_cast<Tagging>(N));
                elements.push_back(element.get());
                element.release();
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        while (elements.size() > n) {
            delete elements.back();
            elements.pop_back();
        }
        return true;
    }

    size_t size() const { return this->m_members.size(); }
    T& operator[](size_t index) { return *static_cast<T*>(this->m_members[index]); }
    const T& operator[](size_t index) const { return *static_cast<const T*>(this->m_members[index]); }
};

template <class T, int N>
using _sequence_of = repeated<sequence, T, N>;
template <class T, int N>
using _set_of = repeated<set, T, N>;

}  // namespace asn1
