# Tickwater Lanterns
# An original tune by the tickplay authors, the song that tickplay carries.
# A minor, 125 beats per minute (6 ticks a row, four rows to a beat), rising to 150 for the
# last part. Eight channels: drums, hats, bass, tune, arpeggio, pad, echo or second voice, bell.
# The format is described in data/README.md; the build compiles this file with songc.

title "Tickwater Lanterns"
channels 8
separation 2
gain 70
rows 16

# ---------------------------------------------------------------- drums
# Drums are fixed-note scripts: a burst of noise, then a pitch that falls.

instrument kick
  volume 64
  attack 1 64
  decay 14 0
  sustain 0
  release 1 0
  script 1
    C-4  noi  ---  ---    # a click of noise
    D-3  tri  230  F0C    # a thump sliding down for twelve frames
end

instrument snare
  volume 54
  attack 1 64
  decay 12 14
  sustain 0
  release 8 0
  script 1
    G-3  tri  220  ---    # the drum's body
    F-5  noi  ---  ---    # then noise, falling in steps
    D-5  ---  ---  ---
    A#4  ---  ---  ---
    G-4  ---  210  F06
end

instrument hat
  volume 30
  attack 1 64
  decay 4 0
  sustain 0
  release 1 0
  script 1
    B-5  noi  034  ---    # high noise, thinned by a high-pass filter
    A-5  ---  ---  ---
end

instrument openhat
  volume 28
  attack 1 64
  decay 16 0
  sustain 0
  release 1 0
  script 1
    B-5  noi  032  9C0    # panned to the other side for its length
    A#5  ---  ---  ---
end

instrument crash
  volume 40
  attack 1 64
  decay 60 0
  sustain 0
  release 1 0
  script 1
    B-5  noi  02E  ---
    A-5  ---  204  F10
end

# ---------------------------------------------------------------- pitched instruments

instrument bass
  volume 60
  attack 1 64
  decay 20 44
  sustain 255
  release 4 0
  hardcut 2 release       # a short release before the next note: a plucked line
  filter 12 26 7
  script 1
    +0   saw  014  410    # low-passed sawtooth, slow filter sweep on
end

instrument lead
  volume 44
  attack 2 64
  decay 16 48
  sustain 255
  release 10 0
  square 12 32 4
  vibrato 14 2 6
  script 1
    +0   sqr  318  401    # square at 3/8 width, width sweep on
end

instrument echo
  volume 34
  attack 3 64
  decay 20 40
  sustain 255
  release 12 0
  vibrato 14 2 6
  script 1
    +0   tri  ---  ---
end

instrument arpmin
  volume 26
  attack 1 64
  decay 24 36
  sustain 255
  release 6 0
  filter 12 36 5
  script 1
    +0   sqr  320  4F0    # half-width square, filter sweeping down
    +3   ---  ---  ---
    +7   ---  ---  ---
    +0   ---  501  ---    # back to the second entry: +3 +7 +0 round and round
end

instrument arpmaj
  volume 26
  attack 1 64
  decay 24 36
  sustain 255
  release 6 0
  filter 12 36 5
  script 1
    +0   sqr  320  4F0
    +4   ---  ---  ---
    +7   ---  ---  ---
    +0   ---  501  ---
end

instrument pad
  volume 20
  attack 24 64
  decay 40 44
  sustain 255
  release 24 0
  square 16 48 3
  vibrato 30 1 3
  script 1
    +0   sqr  320  401    # square, its width swept slowly
end

instrument bell
  volume 48
  attack 1 64
  decay 40 0
  sustain 0
  release 1 0
  script 1
    +0   tri  794  ---    # a triangle ring-modulated 19 semitones up
end

# ---------------------------------------------------------------- tracks
# Sixteen rows make one bar of 4/4, four rows to a beat.

# kick and snare, the main groove
track beat
  C-3 kick     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  C-3 snare    --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  C-3 kick     --- ---  # beat 3
  --- --       --- ---
  C-3 kick     --- ---
  --- --       --- ---
  C-3 snare    --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

# the groove with a ghost snare and a flam (note delay) closing a phrase
track beat_turn
  C-3 kick     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  C-3 snare    --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  C-3 kick     --- ---
  C-3 kick     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  C-3 snare    --- ---  # beat 4
  --- --       --- ---
  C-3 snare    C18 ---
  C-3 snare    C20 ED3
end

# the groove, setting the faster tempo of the last part
track beat_fast
  C-3 kick     F05 ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  C-3 snare    --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  C-3 kick     --- ---  # beat 3
  --- --       --- ---
  C-3 kick     --- ---
  --- --       --- ---
  C-3 snare    --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

# four on the floor's lighter cousin for the build
track kicks
  C-3 kick     C30 ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  C-3 kick     C28 ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

# snare roll into the half-bar fill
track roll
  C-3 kick     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  C-3 snare    --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  C-3 snare    C20 ---  # beat 3
  --- --       --- ---
  C-3 snare    C24 ---
  --- --       --- ---
  C-3 snare    C28 ---  # beat 4
  C-3 snare    C2C ---
  C-3 snare    C34 ---
  C-3 snare    C3C ---
end

# half a bar of sixteenths, then a pattern break into the next position
track roll_half
  C-3 snare    C20 ---  # beat 1
  C-3 snare    C24 ---
  C-3 snare    C28 ---
  C-3 snare    C2C ---
  C-3 snare    C30 ---  # beat 2
  C-3 snare    C34 ---
  C-3 snare    C38 ---
  C-3 snare    C3C D00
  --- --       --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

# the final downbeat
track beat_last
  C-3 kick     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

# closed hats on the eighths, offbeats louder, an open hat before the bar line
track hats
  C-3 hat      C14 ---  # beat 1
  --- --       --- ---
  C-3 hat      C20 ---
  --- --       --- ---
  C-3 hat      C14 ---  # beat 2
  --- --       --- ---
  C-3 hat      C20 ---
  --- --       --- ---
  C-3 hat      C14 ---  # beat 3
  --- --       --- ---
  C-3 hat      C20 ---
  --- --       --- ---
  C-3 hat      C14 ---  # beat 4
  --- --       --- ---
  C-3 openhat  C1C ---
  --- --       --- ---
end

# sixteenth hats with accents
track hats16
  C-3 hat      C14 ---  # beat 1
  C-3 hat      C0C ---
  C-3 hat      C20 ---
  C-3 hat      C0C ---
  C-3 hat      C14 ---  # beat 2
  C-3 hat      C0C ---
  C-3 hat      C20 ---
  C-3 hat      C0C ---
  C-3 hat      C14 ---  # beat 3
  C-3 hat      C0C ---
  C-3 hat      C20 ---
  C-3 hat      C0C ---
  C-3 hat      C14 ---  # beat 4
  C-3 hat      C0C ---
  C-3 openhat  C1C ---
  C-3 hat      C0C ---
end

# a crash on the downbeat, then the hats
track hats_crash
  C-3 crash    --- ---  # beat 1
  --- --       --- ---
  C-3 hat      C20 ---
  --- --       --- ---
  C-3 hat      C14 ---  # beat 2
  --- --       --- ---
  C-3 hat      C20 ---
  --- --       --- ---
  C-3 hat      C14 ---  # beat 3
  --- --       --- ---
  C-3 hat      C20 ---
  --- --       --- ---
  C-3 hat      C14 ---  # beat 4
  --- --       --- ---
  C-3 openhat  C1C ---
  --- --       --- ---
end

# a lone crash
track crash
  C-3 crash    --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

# root, octave and fifth on A; the position list transposes it to each chord
track bass
  A-2 bass     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  A-2 bass     --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  A-3 bass     --- ---
  --- --       --- ---
  A-2 bass     --- ---  # beat 3
  --- --       --- ---
  E-3 bass     --- ---
  --- --       --- ---
  A-3 bass     --- ---  # beat 4
  --- --       --- ---
  E-3 bass     --- ---
  --- --       --- ---
end

# the bar before the tonic: walks down to the leading tone
track bass_walk
  A-2 bass     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  A-2 bass     --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  A-3 bass     --- ---
  --- --       --- ---
  A-2 bass     --- ---  # beat 3
  --- --       --- ---
  E-3 bass     --- ---
  --- --       --- ---
  A-3 bass     --- ---  # beat 4
  G-3 bass     --- ---
  E-3 bass     --- ---
  C#3 bass     --- ---
end

# half notes for the quiet parts
track bass_long
  A-2 bass     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  A-2 bass     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

# one held note sliding up (portamento up) under the fill
track bass_rise
  A-2 bass     108 ---  # beat 1
  --- --       108 ---
  --- --       108 ---
  --- --       108 ---
  --- --       108 ---  # beat 2
  --- --       108 ---
  --- --       108 ---
  --- --       108 ---
  --- --       --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

# the last note, fading
track bass_last
  A-2 bass     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       A01 ---  # beat 2
  --- --       A01 ---
  --- --       A01 ---
  --- --       A01 ---
  --- --       A01 ---  # beat 3
  --- --       A01 ---
  --- --       A01 ---
  --- --       A01 ---
  --- --       A01 ---  # beat 4
  --- --       A01 ---
  --- --       A01 ---
  --- --       A01 ---
end

# a minor chord arpeggio on A, retriggered on beat 3
track arp_min
  A-3 arpmin   --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  A-3 arpmin   --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

# minor chord stabs, each cut after three ticks
track stab_min
  A-3 arpmin   EC3 ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  A-3 arpmin   EC3 ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  A-3 arpmin   EC3 ---
  --- --       --- ---
  --- --       --- ---  # beat 3
  --- --       --- ---
  A-3 arpmin   EC3 ---
  --- --       --- ---
  A-3 arpmin   EC3 ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

# the chord's third, held
track pad_min
  C-4 pad      --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

# the chord's third, swelling in with a volume slide
track swell_min
  C-4 pad      C00 ---  # beat 1
  --- --       A10 ---
  --- --       --- ---
  --- --       A10 ---
  --- --       --- ---  # beat 2
  --- --       A10 ---
  --- --       --- ---
  --- --       A10 ---
  --- --       --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

# ring-modulated bell on the chord tones, panned from side to side
track bell_min
  A-4 bell     7C0 ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  E-5 bell     --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  C-5 bell     740 ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  E-5 bell     --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

# a major chord arpeggio on A, retriggered on beat 3
track arp_maj
  A-3 arpmaj   --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  A-3 arpmaj   --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

# major chord stabs, each cut after three ticks
track stab_maj
  A-3 arpmaj   EC3 ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  A-3 arpmaj   EC3 ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  A-3 arpmaj   EC3 ---
  --- --       --- ---
  --- --       --- ---  # beat 3
  --- --       --- ---
  A-3 arpmaj   EC3 ---
  --- --       --- ---
  A-3 arpmaj   EC3 ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

# the chord's third, held
track pad_maj
  C#4 pad      --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

# the chord's third, swelling in with a volume slide
track swell_maj
  C#4 pad      C00 ---  # beat 1
  --- --       A10 ---
  --- --       --- ---
  --- --       A10 ---
  --- --       --- ---  # beat 2
  --- --       A10 ---
  --- --       --- ---
  --- --       A10 ---
  --- --       --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

# ring-modulated bell on the chord tones, panned from side to side
track bell_maj
  A-4 bell     7C0 ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  E-5 bell     --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  C#5 bell     740 ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  E-5 bell     --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

# the final chord, fading out
track arp_last
  A-3 arpmin   --- ---  # beat 1
  --- --       --- ---
  --- --       A01 ---
  --- --       A01 ---
  --- --       A01 ---  # beat 2
  --- --       A01 ---
  --- --       A01 ---
  --- --       A01 ---
  --- --       A01 ---  # beat 3
  --- --       A01 ---
  --- --       A01 ---
  --- --       A01 ---
  --- --       A01 ---  # beat 4
  --- --       A01 ---
  --- --       A01 ---
  --- --       A01 ---
end

# the final third, fading out
track pad_last
  C-4 pad      --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       A01 ---  # beat 2
  --- --       A01 ---
  --- --       A01 ---
  --- --       A01 ---
  --- --       A01 ---  # beat 3
  --- --       A01 ---
  --- --       A01 ---
  --- --       A01 ---
  --- --       A01 ---  # beat 4
  --- --       A01 ---
  --- --       A01 ---
  --- --       A01 ---
end

# the tune, part A (Am F C G | Am F G E)
track leadA1
  E-5 lead     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  D-5 lead     --- ---
  --- --       --- ---
  C-5 lead     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  B-4 lead     --- ---  # beat 4
  --- --       --- ---
  C-5 lead     --- ---
  --- --       --- ---
end

track leadA2
  A-4 lead     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  C-5 lead     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  F-5 lead     --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

track leadA3
  E-5 lead     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  D-5 lead     --- ---
  --- --       --- ---
  C-5 lead     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  G-4 lead     --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

track leadA4
  B-4 lead     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  C-5 lead     --- ---
  --- --       --- ---
  D-5 lead     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  E-5 --       310 ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

track leadA5
  E-5 lead     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  D-5 lead     --- ---
  --- --       --- ---
  C-5 lead     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  E-5 lead     --- ---  # beat 4
  --- --       --- ---
  A-5 lead     --- ---
  --- --       --- ---
end

track leadA6
  A-5 lead     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  G-5 lead     --- ---
  --- --       --- ---
  F-5 lead     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  E-5 lead     --- ---  # beat 4
  --- --       --- ---
  F-5 lead     --- ---
  --- --       --- ---
end

track leadA7
  G-5 lead     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  F-5 lead     --- ---
  --- --       --- ---
  D-5 lead     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  B-4 lead     --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

track leadA8
  G#4 lead     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  B-4 lead     --- ---
  --- --       --- ---
  E-5 lead     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       202 A03  # beat 4
  --- --       202 A03
  --- --       202 A03
  --- --       202 A03
end

# the tune, part B (Dm Am F G | Dm Am E E)
track leadB1
  F-5 lead     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  E-5 lead     --- ---  # beat 2
  --- --       --- ---
  D-5 lead     --- ---
  --- --       --- ---
  A-4 lead     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

track leadB2
  C-5 lead     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  B-4 lead     --- ---  # beat 2
  --- --       --- ---
  A-4 lead     --- ---
  --- --       --- ---
  E-5 lead     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

track leadB3
  A-5 lead     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  G-5 lead     --- ---  # beat 2
  --- --       --- ---
  F-5 lead     --- ---
  --- --       --- ---
  C-5 lead     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

track leadB4
  D-5 lead     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  B-4 lead     --- ---  # beat 2
  --- --       --- ---
  D-5 lead     --- ---
  --- --       --- ---
  G-5 lead     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

track leadB5
  F-5 lead     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  E-5 lead     --- ---  # beat 2
  --- --       --- ---
  D-5 lead     --- ---
  --- --       --- ---
  A-4 lead     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  D-5 lead     --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

track leadB6
  E-5 lead     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  D-5 lead     --- ---  # beat 2
  --- --       --- ---
  C-5 lead     --- ---
  --- --       --- ---
  A-4 lead     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

track leadB7
  B-4 lead     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  G#4 lead     --- ---  # beat 2
  --- --       --- ---
  B-4 lead     --- ---
  --- --       --- ---
  D-5 lead     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  E-5 lead     --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

track leadB8
  E-5 lead     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       E44 ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       202 A03  # beat 4
  --- --       202 A03
  --- --       202 A03
  --- --       202 A03
end

# the closing phrase; the last bar glides down an octave while it fades
track outro1
  A-4 lead     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  C-5 lead     --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  E-5 lead     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

track outro2
  F-5 lead     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  E-5 lead     --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  C-5 lead     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

track outro3
  D-5 lead     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  E-5 lead     --- ---  # beat 2
  --- --       --- ---
  D-5 lead     --- ---
  --- --       --- ---
  B-4 lead     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

track outro4
  A-5 lead     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       306 ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  A-4 --       502 ---  # beat 3
  --- --       502 ---
  --- --       502 ---
  --- --       502 ---
  --- --       502 ---  # beat 4
  --- --       502 ---
  --- --       502 ---
  --- --       502 ---
end

# part A again, three rows late and softer: an echo
track echoA1
  --- --       760 ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  E-5 echo     --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 3
  D-5 echo     --- ---
  --- --       --- ---
  C-5 echo     --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  B-4 echo     --- ---
end

track echoA2
  --- --       --- ---  # beat 1
  C-5 echo     --- ---
  --- --       --- ---
  A-4 echo     --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  C-5 echo     --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  F-5 echo     --- ---
end

track echoA3
  --- --       --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  E-5 echo     --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 3
  D-5 echo     --- ---
  --- --       --- ---
  C-5 echo     --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  G-4 echo     --- ---
end

track echoA4
  --- --       --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  B-4 echo     --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 3
  C-5 echo     --- ---
  --- --       --- ---
  D-5 echo     --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  E-5 echo     --- ---
end

track echoA5
  --- --       --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  E-5 echo     --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 3
  D-5 echo     --- ---
  --- --       --- ---
  C-5 echo     --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  E-5 echo     --- ---
end

track echoA6
  --- --       --- ---  # beat 1
  A-5 echo     --- ---
  --- --       --- ---
  A-5 echo     --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 3
  G-5 echo     --- ---
  --- --       --- ---
  F-5 echo     --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  E-5 echo     --- ---
end

track echoA7
  --- --       --- ---  # beat 1
  F-5 echo     --- ---
  --- --       --- ---
  G-5 echo     --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 3
  F-5 echo     --- ---
  --- --       --- ---
  D-5 echo     --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  B-4 echo     --- ---
end

track echoA8
  --- --       --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  G#4 echo     --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 3
  B-4 echo     --- ---
  --- --       --- ---
  E-5 echo     --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

# a second voice under part B: the next chord tone below the tune
track harmB1
  D-5 echo     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  A-4 echo     --- ---  # beat 2
  --- --       --- ---
  A-4 echo     --- ---
  --- --       --- ---
  F-4 echo     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

track harmB2
  A-4 echo     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  E-4 echo     --- ---  # beat 2
  --- --       --- ---
  E-4 echo     --- ---
  --- --       --- ---
  C-5 echo     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

track harmB3
  F-5 echo     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  C-5 echo     --- ---  # beat 2
  --- --       --- ---
  C-5 echo     --- ---
  --- --       --- ---
  A-4 echo     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

track harmB4
  B-4 echo     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  G-4 echo     --- ---  # beat 2
  --- --       --- ---
  B-4 echo     --- ---
  --- --       --- ---
  D-5 echo     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

track harmB5
  D-5 echo     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  A-4 echo     --- ---  # beat 2
  --- --       --- ---
  A-4 echo     --- ---
  --- --       --- ---
  F-4 echo     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  A-4 echo     --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

track harmB6
  C-5 echo     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  A-4 echo     --- ---  # beat 2
  --- --       --- ---
  A-4 echo     --- ---
  --- --       --- ---
  E-4 echo     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

track harmB7
  G#4 echo     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  E-4 echo     --- ---  # beat 2
  --- --       --- ---
  G#4 echo     --- ---
  --- --       --- ---
  B-4 echo     --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  B-4 echo     --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

track harmB8
  B-4 echo     --- ---  # beat 1
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 2
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 3
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---  # beat 4
  --- --       --- ---
  --- --       --- ---
  --- --       --- ---
end

# ---------------------------------------------------------------- positions
# channel:  0 drums   1 hats   2 bass   3 tune   4 arpeggio   5 pad   6 echo/voice   7 bell
positions
  # intro
  --         --          --           --      arp_min     swell_min    --      --   # 0
  --         --          --           --      arp_maj-4   swell_maj-4  --      --   # 1
  --         hats        bass_long+3  --      arp_maj+3   pad_maj+3    --      --   # 2
  --         hats        bass_long-2  --      arp_maj-2   pad_maj-2    --      --   # 3
  # the groove comes in
  beat       hats        bass         --      arp_min     pad_min      --      bell_min   # 4
  beat       hats        bass-4       --      arp_maj-4   pad_maj-4    --      bell_maj-4   # 5
  beat       hats        bass-2       --      arp_maj-2   pad_maj-2    --      bell_maj-2   # 6
  beat_turn  hats16      bass_walk-5  --      arp_maj-5   pad_maj-5    --      bell_maj-5   # 7
  # part A
  beat       hats        bass         leadA1  arp_min     pad_min      --      --   # 8
  beat       hats        bass-4       leadA2  arp_maj-4   pad_maj-4    --      --   # 9
  beat       hats        bass+3       leadA3  arp_maj+3   pad_maj+3    --      --   # 10
  beat_turn  hats16      bass-2       leadA4  arp_maj-2   pad_maj-2    --      --   # 11
  beat       hats        bass         leadA5  arp_min     pad_min      --      --   # 12
  beat       hats        bass-4       leadA6  arp_maj-4   pad_maj-4    --      --   # 13
  beat       hats        bass-2       leadA7  arp_maj-2   pad_maj-2    --      --   # 14
  beat_turn  hats16      bass_walk-5  leadA8  arp_maj-5   pad_maj-5    --      --   # 15
  # part B
  beat       hats        bass-7       leadB1  arp_min-7   pad_min-7    --      --   # 16
  beat       hats        bass         leadB2  arp_min     pad_min      --      --   # 17
  beat       hats        bass-4       leadB3  arp_maj-4   pad_maj-4    --      --   # 18
  beat_turn  hats16      bass-2       leadB4  arp_maj-2   pad_maj-2    --      --   # 19
  beat       hats        bass-7       leadB5  arp_min-7   pad_min-7    --      --   # 20
  beat       hats        bass         leadB6  arp_min     pad_min      --      --   # 21
  beat       hats        bass-5       leadB7  arp_maj-5   pad_maj-5    --      --   # 22
  beat_turn  hats16      bass_walk-5  leadB8  arp_maj-5   pad_maj-5    --      --   # 23
  # part A with its echo
  beat       hats        bass         leadA1  arp_min     pad_min      echoA1  --   # 24
  beat       hats        bass-4       leadA2  arp_maj-4   pad_maj-4    echoA2  --   # 25
  beat       hats        bass+3       leadA3  arp_maj+3   pad_maj+3    echoA3  --   # 26
  beat_turn  hats16      bass-2       leadA4  arp_maj-2   pad_maj-2    echoA4  --   # 27
  beat       hats        bass         leadA5  arp_min     pad_min      echoA5  --   # 28
  beat       hats        bass-4       leadA6  arp_maj-4   pad_maj-4    echoA6  --   # 29
  beat       hats        bass-2       leadA7  arp_maj-2   pad_maj-2    echoA7  --   # 30
  beat_turn  hats16      bass_walk-5  leadA8  arp_maj-5   pad_maj-5    echoA8  --   # 31
  # breakdown: bells and stabs
  --         --          bass_long-7  --      stab_min-7  pad_min-7    --      bell_min-7   # 32
  --         --          bass_long    --      stab_min    pad_min      --      bell_min   # 33
  --         --          bass_long-4  --      stab_maj-4  pad_maj-4    --      bell_maj-4   # 34
  --         --          bass_long-2  --      stab_maj-2  pad_maj-2    --      bell_maj-2   # 35
  kicks      --          bass_long-7  --      stab_min-7  pad_min-7    --      bell_min-7   # 36
  kicks      --          bass_long    --      stab_min    pad_min      --      bell_min   # 37
  kicks      hats16      bass_long-4  --      stab_maj-4  pad_maj-4    --      bell_maj-4   # 38
  roll       hats16      bass_long-2  --      stab_maj-2  pad_maj-2    --      bell_maj-2   # 39
  # half a bar of fill; its last row breaks to the next position
  roll_half  hats16      bass_rise-5  --      stab_maj-5  pad_maj-5    --      --   # 40
  # part A, faster
  beat_fast  hats_crash  bass         leadA1  arp_min     pad_min      echoA1  --   # 41
  beat       hats        bass-4       leadA2  arp_maj-4   pad_maj-4    echoA2  --   # 42
  beat       hats        bass+3       leadA3  arp_maj+3   pad_maj+3    echoA3  --   # 43
  beat_turn  hats16      bass-2       leadA4  arp_maj-2   pad_maj-2    echoA4  --   # 44
  beat       hats        bass         leadA5  arp_min     pad_min      echoA5  --   # 45
  beat       hats        bass-4       leadA6  arp_maj-4   pad_maj-4    echoA6  --   # 46
  beat       hats        bass-2       leadA7  arp_maj-2   pad_maj-2    echoA7  --   # 47
  beat_turn  hats16      bass_walk-5  leadA8  arp_maj-5   pad_maj-5    echoA8  --   # 48
  # part B with a second voice
  beat       hats        bass-7       leadB1  arp_min-7   pad_min-7    harmB1  --   # 49
  beat       hats        bass         leadB2  arp_min     pad_min      harmB2  --   # 50
  beat       hats        bass-4       leadB3  arp_maj-4   pad_maj-4    harmB3  --   # 51
  beat_turn  hats16      bass-2       leadB4  arp_maj-2   pad_maj-2    harmB4  --   # 52
  beat       hats        bass-7       leadB5  arp_min-7   pad_min-7    harmB5  --   # 53
  beat       hats        bass         leadB6  arp_min     pad_min      harmB6  --   # 54
  beat       hats        bass-5       leadB7  arp_maj-5   pad_maj-5    harmB7  --   # 55
  beat_turn  hats16      bass_walk-5  leadB8  arp_maj-5   pad_maj-5    harmB8  --   # 56
  # outro
  beat       hats        bass         outro1  arp_min     pad_min      --      --   # 57
  beat       hats        bass-4       outro2  arp_maj-4   pad_maj-4    --      --   # 58
  beat       hats        bass-2       outro3  arp_maj-2   pad_maj-2    --      --   # 59
  beat_last  crash       bass_last    outro4  arp_last    pad_last     --      --   # 60
end
