// A notify target for tests: records every message the engine posts or sends.
// A sent message is handled on the sender's thread before SendNotify returns,
// as a window handles a sent message before the sender goes on; an optional
// handler runs for every message, posted or sent, as the studio's would.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "kmAudioEngine/IKmNotifyTarget.h"

class CKmRecordingNotifyTarget final : public IKmNotifyTarget {
public:
    struct Message {
        uint32_t message;
        KM_WPARAM wParam;
        KM_LPARAM lParam;
        bool sent; // true: SendNotify, false: PostNotify
        bool operator==(const Message&) const = default;
    };

    void PostNotify(uint32_t message, KM_WPARAM wParam, KM_LPARAM lParam) override {
        Deliver({message, wParam, lParam, false});
    }
    void SendNotify(uint32_t message, KM_WPARAM wParam, KM_LPARAM lParam) override {
        Deliver({message, wParam, lParam, true});
    }

    void SetHandler(std::function<void(const Message&)> handler) {
        std::lock_guard lock(m_lock);
        m_handler = std::move(handler);
    }
    std::vector<Message> Messages() const {
        std::lock_guard lock(m_lock);
        return m_messages;
    }

private:
    void Deliver(const Message& m) {
        std::function<void(const Message&)> handler;
        {
            std::lock_guard lock(m_lock);
            m_messages.push_back(m);
            handler = m_handler;
        }
        if (handler)
            handler(m);
    }

    mutable std::mutex m_lock;
    std::vector<Message> m_messages;
    std::function<void(const Message&)> m_handler;
};
