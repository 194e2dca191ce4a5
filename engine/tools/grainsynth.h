#pragma once
// Synthetic grain samples in the stored (scrambled) form the engine reads: no scans of the film
// stocks are available, so each sample is grain whose size and contrast follow the stock's speed.

// The speed in the stock's file name (its largest number).
int grainSampleSpeed(int grainType);
// Writes the sample file of one stock into `folder`; returns false when it cannot be written.
bool writeGrainSample(const char* folder, int grainType);
// All 21; returns the number written.
int writeGrainSamples(const char* folder);
