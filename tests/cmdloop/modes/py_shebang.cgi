#!/usr/bin/env python3
for i in x: