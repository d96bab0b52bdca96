/* The smallest Windows program that meets Wine's ALSA MIDI driver the way Flashwell does: it
   opens every MIDI input and output through winmm, starts the inputs, sends one message to each
   output, closes them all and returns 7, printing the devices' names on the way. Given any
   argument it returns 7 at once, touching no MIDI device: the same program without MIDI.
   wine_exit_crash.sh runs it in the VM to see what Wine then makes of the process's end. */
#include <stdio.h>
#include <windows.h>
#include <mmsystem.h>

int main (int argc, char** argv)
{
    (void) argv;

    if (argc > 1)
        return 7;

    const UINT ins = midiInGetNumDevs();
    const UINT outs = midiOutGetNumDevs();
    UINT opened = 0;

    for (UINT i = 0; i < ins; ++i)
    {
        HMIDIIN in;
        MIDIINCAPSA caps;

        if (midiInGetDevCapsA (i, &caps, sizeof (caps)) == MMSYSERR_NOERROR)
            printf ("input: %s\n", caps.szPname);

        if (midiInOpen (&in, i, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR)
        {
            midiInStart (in);
            Sleep (100);
            midiInStop (in);
            midiInClose (in);
            ++opened;
        }
    }

    for (UINT i = 0; i < outs; ++i)
    {
        HMIDIOUT out;
        MIDIOUTCAPSA caps;

        if (midiOutGetDevCapsA (i, &caps, sizeof (caps)) == MMSYSERR_NOERROR)
            printf ("output: %s\n", caps.szPname);

        if (midiOutOpen (&out, i, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR)
        {
            midiOutShortMsg (out, 0x000040b0); /* controller 64 (sustain) off: harmless anywhere */
            midiOutClose (out);
            ++opened;
        }
    }

    printf ("inputs %u, outputs %u, opened %u\n", ins, outs, opened);
    fflush (stdout);
    return 7;
}
