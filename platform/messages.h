// The message queue of the console window, and dispatch to its procedure.
#pragma once
#include "platform/types.h"

namespace platform {

// Thread-safe: the audio and speech threads post too. Wakes WaitMessage.
void PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Any thread: a thread waiting for messages looks at its window's input
// again (a backend's input thread has forwarded events).
void WakeMessageWait();
// Removes (or only looks at) the oldest message; filter 0 takes every
// message of the thread, a window handle only that window's. Pulls pending
// input from the backend first. With the queue empty and part of the window
// invalid, answers WM_PAINT (left in place; BeginPaint validates).
bool PeekMessage(Msg& msg, HWND filter, bool remove);
// Returns once a message is queued. On the virtual clock an idle wait
// advances time to the next due event at once.
void WaitMessage();
// How often WaitMessage looks at the window's input while nothing wakes it
// (10 ms; a process without window input may wait longer).
void SetMessageWaitBackstop(int milliseconds);
// Returns once a message is queued, the wait is woken, or after at most
// milliseconds.
void WaitMessageFor(int milliseconds);
// A key-down with a character posts WM_CHAR (WM_SYSCHAR with Alt).
void TranslateMessage(const Msg& msg);
// Calls the window procedure of the message's window; thread messages are
// not dispatched.
LRESULT DispatchMessage(const Msg& msg);
// Calls the window procedure directly (SendMessage).
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Same name, same number; 0xC000 upwards.
UINT RegisterWindowMessage(const std::string& name);

}  // namespace platform
