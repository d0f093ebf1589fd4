<?xml version="1.0" encoding="utf-8"?>
<Profile>
	<Device DirVolume="16" DirZoom="2" DirBeam="1" DspVolume="20" ALC_RECOVERY="3" ALC_MODE="1" ALC_REF_VOLUME="12" HPF1="1" HPF2="0" LPF="2" EQ_NOTCH="0" EQ_1_GAIN="80" EQ_2_GAIN="80" EQ_3_GAIN="80" EQ_4_GAIN="80" EQ_5_GAIN="80" EQ_POWER="0" EQ_1_MODE="17" EQ_2_MODE="18" EQ_3_MODE="19" EQ_4_MODE="20" EQ_5_MODE="21" OUT_VOLUME="10" TPA="32" />
</Profile>
