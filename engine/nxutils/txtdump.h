#pragma once
// Debug text dumps of image buffers: a header "width height components", then one line per row
// with every value followed by a space ("%e " for floats, "%d " for integers). Readers take any
// whitespace between values. Complaints go to standard output; 1 on success, 0 on failure.
#include "img.h"

int readTxt32f(const char* path, IMG<short, 1>& img, int channel);  // clamp [-1, 1], x 32767, truncated
int readTxt_32f(const char* path, IMG<float, 1>& img, int channel);
int readTxtFit_32f(const char* path, IMG<float, 1>& img);  // zero fill, then the common part
int readTxt_32fC3(const char* path, IMG<float, 3>& img);
int readTxt_8uC3(const char* path, IMG<unsigned char, 3>& img);  // low byte of each integer
int readTxt_16s(const char* path, IMG<short, 1>& img);           // saturated
int readTxt_8u(const char* path, IMG<unsigned char, 1>& img);    // low byte
int writeTxt_32f(const char* path, IMG<float, 1>& img);
int writeTxt_32fC3(const char* path, IMG<float, 3>& img);  // values clamped to [-1000, 1000]
int writeTxt_8uC3(const char* path, IMG<unsigned char, 3>& img);
int writeTxt_16s(const char* path, IMG<short, 1>& img);
int writeTxt_8u(const char* path, IMG<unsigned char, 1>& img);
int writeTxtRaw_32f(const char* path, const float* data, int step, int width, int height);
int writeTxtRaw_16s(const char* path, const short* data, int step, int width, int height);
// n planes of the first plane's size, pixel by pixel; values clamped to [-1000, 1000].
int writeTxtPlanes_32f(const char* path, IMG<float, 1>* planes[], int n);
// Appends the line and a newline to the fixed debug log; 0 when it cannot be opened.
int appendDebugLog(const char* line);
