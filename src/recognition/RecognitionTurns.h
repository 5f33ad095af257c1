#pragma once

#include <atomic>
#include <optional>

namespace glintmere {

// Who reads text when: one live reader (a capture just taken) and one late reader
// (captures saved waiting for their text), each alone. A tick that finds the live
// reader busy does not queue behind it: its capture is saved marked waiting, for the
// late reader. Nothing waits for a turn, so an overloaded machine never builds a backlog
// in memory. Safe for several threads at once.
class RecognitionTurns
{
public:
    // At most this many readings at once: the live one and the late one.
    static constexpr int maxReadings = 2;

    // A turn taken; given back when it ends.
    class Turn
    {
    public:
        Turn(Turn &&other) noexcept
            : m_busy(other.m_busy)
        {
            other.m_busy = nullptr;
        }
        Turn &operator=(Turn &&) = delete;
        ~Turn()
        {
            if (m_busy)
                m_busy->store(false);
        }

    private:
        friend class RecognitionTurns;
        explicit Turn(std::atomic<bool> *busy)
            : m_busy(busy)
        {
        }
        std::atomic<bool> *m_busy;
    };

    // The live reader's turn, or none while a live reading runs.
    std::optional<Turn> tryLive() { return tryTake(m_liveBusy); }
    // The late reader's turn, or none while another late reader runs.
    std::optional<Turn> tryLate() { return tryTake(m_lateBusy); }

private:
    static std::optional<Turn> tryTake(std::atomic<bool> &busy)
    {
        if (busy.exchange(true))
            return std::nullopt;
        return Turn(&busy);
    }
    std::atomic<bool> m_liveBusy {false};
    std::atomic<bool> m_lateBusy {false};
};

} // namespace glintmere
