export interface FakeProvider {
  readonly http: number;
  readonly https: number;
  readonly proxy: number;
  readonly ca: string;
  stop(): void;
}
export function startFakeProvider(): Promise<FakeProvider>;
