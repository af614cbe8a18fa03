// event_queue.h - the window layer's queue of program events: first in, first
// out; an event identical to the newest one still queued is not queued again,
// so a run of moves with nothing between them leaves a single move event.
//
// Fixed storage of kWindowEventCapacity events: queueing never allocates and
// never fails. A full queue loses nothing the main loop acts on:
// - a new event identical to one still queued is dropped: the loop does the same
//   for the queued one (a move reads the frame's position when it is taken, a
//   close ends the loop);
// - otherwise the oldest queued ControlEvent, which the loop ignores, makes room;
// - with none queued, the new event is dropped. For the one gauge window the
//   queue then holds nothing but its moves and closes, so what is dropped is a
//   ControlEvent, which the loop ignores too.
//
// Pure and single-threaded: the window procedure queues on the main thread and
// the main loop takes from it on the same thread.
//
// Depends on nothing (pure, any platform); window.h defines the event codes.
#pragma once

#include <cstddef>
#include <cstdint>

struct WindowEvent {
    int32_t code;
    void* window;
    int32_t control; // control identifier of a command, 0 otherwise
    int32_t type;    // notification code of a command, 0 otherwise
};

constexpr size_t kWindowEventCapacity = 64;

void QueueWindowEvent(const WindowEvent& event);
// Removes the oldest event into *event; false when the queue is empty.
bool TakeWindowEvent(WindowEvent* event);
void ClearWindowEvents();
