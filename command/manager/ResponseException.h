// The failure carried by the asynchronous result of a usage hit that was
// refused before it was sent, or that the service answered with a status
// other than 200.
#pragma once

#include <exception>
#include <string>
#include <utility>

class response_exception : public std::exception {
public:
    explicit response_exception(std::string message) : m_message(std::move(message)) {}

    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};
