/* Recordings written by EDFlib, an independent writer of the formats:
 *   edf_writer bdf PATH   BDF+: an EEG channel and a Status channel at
 *                         512 Hz for 10 s, the amplifier's own status in
 *                         bits 16-21, the codes in bits 0-7, and one
 *                         annotation "S  9"
 *   edf_writer edf PATH   EDF+: an EEG channel at 256 Hz for 6 s, and
 *                         annotations: codes and a comment
 *   edf_writer read PATH  opens PATH as EDFlib reads a file (it checks the
 *                         header as the format says) and prints each
 *                         change of its Status channel: "SAMPLE VALUE"
 * Writing prints nothing; exit 0 when the file was written (or read). */
#include <edflib.h>
#include <stdio.h>
#include <string.h>

static const struct {
    int sample, value, width;
} kCodes[] = {{256, 3, 10}, {700, 17, 10}, {1300, 200, 3}, {2100, 5, 10}, {2300, 5, 10}, {4000, 1, 1}, {5000, 0x80, 25}};

int main(int argc, char **argv) {
    int status[512], eeg[512], handle, second, k, i;
    if (argc != 3) return 2;
    if (strcmp(argv[1], "bdf") == 0) {
        handle = edfopen_file_writeonly(argv[2], EDFLIB_FILETYPE_BDFPLUS, 2);
        if (handle < 0) return 1;
        for (i = 0; i < 2; ++i) {
            edf_set_samplefrequency(handle, i, 512);
            edf_set_digital_maximum(handle, i, 8388607);
            edf_set_digital_minimum(handle, i, -8388608);
            edf_set_physical_maximum(handle, i, 8388607);
            edf_set_physical_minimum(handle, i, -8388608);
        }
        edf_set_label(handle, 0, "EEG Fz");
        edf_set_physical_dimension(handle, 0, "uV");
        edf_set_label(handle, 1, "Status");
        edf_set_physical_dimension(handle, 1, "Boolean");
        for (second = 0; second < 10; ++second) {
            for (k = 0; k < 512; ++k) {
                const int sample = second * 512 + k;
                eeg[k] = (sample * 37) % 2000 - 1000;
                status[k] = 0x3F0000;
                for (i = 0; i < (int)(sizeof kCodes / sizeof kCodes[0]); ++i) {
                    if (sample >= kCodes[i].sample && sample < kCodes[i].sample + kCodes[i].width) status[k] |= kCodes[i].value;
                }
                /* the amplifier's own status is 24-bit signed in the file */
                if (status[k] & 0x800000) status[k] -= 0x1000000;
            }
            if (edfwrite_digital_samples(handle, eeg) != 0 || edfwrite_digital_samples(handle, status) != 0) return 1;
        }
        edfwrite_annotation_utf8(handle, 25000, -1, "S  9");
        return edfclose_file(handle) == 0 ? 0 : 1;
    }
    if (strcmp(argv[1], "edf") == 0) {
        short samples[256];
        handle = edfopen_file_writeonly(argv[2], EDFLIB_FILETYPE_EDFPLUS, 1);
        if (handle < 0) return 1;
        edf_set_samplefrequency(handle, 0, 256);
        edf_set_digital_maximum(handle, 0, 32767);
        edf_set_digital_minimum(handle, 0, -32768);
        edf_set_physical_maximum(handle, 0, 3200);
        edf_set_physical_minimum(handle, 0, -3200);
        edf_set_label(handle, 0, "EEG Cz");
        edf_set_physical_dimension(handle, 0, "uV");
        for (second = 0; second < 6; ++second) {
            for (k = 0; k < 256; ++k) samples[k] = (short)((second * 256 + k) % 100);
            if (edfwrite_digital_short_samples(handle, samples) != 0) return 1;
        }
        edfwrite_annotation_utf8(handle, 10000, 100, "S  5");
        edfwrite_annotation_utf8(handle, 22500, -1, "7");
        edfwrite_annotation_utf8(handle, 30000, 20000, "eyes closed");
        edfwrite_annotation_utf8(handle, 45000, -1, "S 12");
        edfwrite_annotation_utf8(handle, 51250, 50, "Stimulus/S  2");
        return edfclose_file(handle) == 0 ? 0 : 1;
    }
    if (strcmp(argv[1], "read") == 0) {
        struct edf_hdr_struct hdr;
        int last = -1, n, got;
        long long at = 0;
        if (edfopen_file_readonly(argv[2], &hdr, EDFLIB_READ_ALL_ANNOTATIONS) != 0) {
            printf("EDFlib refuses it: error %d\n", hdr.filetype);
            return 1;
        }
        for (i = 0; i < hdr.edfsignals && strncmp(hdr.signalparam[i].label, "Status", 6) != 0; ++i) {
        }
        if (i == hdr.edfsignals) return 1;
        n = (int)hdr.signalparam[i].smp_in_datarecord;
        while ((got = edfread_digital_samples(hdr.handle, i, n < 512 ? n : 512, status)) > 0) {
            for (k = 0; k < got; ++k, ++at) {
                if ((status[k] & 0xFF) != last) printf("%lld %d\n", at, status[k] & 0xFF);
                last = status[k] & 0xFF;
            }
        }
        edfclose_file(hdr.handle);
        return 0;
    }
    return 2;
}
