<?xml version="1.0"?>
<!-- mine -->
<Profile><Device DspVolume="0x20" TPA="300" EQ_1_GAIN="abc" OUT_VOLUME=""/><Device DspVolume="1"/></Profile>