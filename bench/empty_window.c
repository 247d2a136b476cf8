/* The reference for tarvik-board.exe's first frame: an i686 program that
 * opens a window of the board's size and paints it one colour, built with
 * the same toolchain and link options.  It closes as the board does. */
#include <windows.h>

static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        HBRUSH brush = CreateSolidBrush(RGB(0xF4, 0xF4, 0xF0));  /* the board's background */
        FillRect(dc, &ps.rcPaint, brush);
        DeleteObject(brush);
        EndPaint(window, &ps);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR command, int show) {
    WNDCLASSW wc;
    RECT size = {0, 0, 1000, 700};
    HWND window;
    MSG msg;
    (void)previous;
    (void)command;
    ZeroMemory(&wc, sizeof wc);
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(NULL, IDC_ARROW);
    wc.lpszClassName = L"tarvik-empty-window";
    RegisterClassW(&wc);
    AdjustWindowRect(&size, WS_OVERLAPPEDWINDOW, FALSE);
    window = CreateWindowW(L"tarvik-empty-window", L"tarvik-empty-window", WS_OVERLAPPEDWINDOW, 0, 0,
                           size.right - size.left, size.bottom - size.top, NULL, NULL, instance, NULL);
    if (window == NULL) return 1;
    ShowWindow(window, show);
    UpdateWindow(window);
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
